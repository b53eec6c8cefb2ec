// The console streams: what a run has shown since it last read a line, which decides whether a
// console window of its own waits before it closes.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/platform.h"

namespace {

TEST(ConsoleIo, KnowsWhetherOutputWasShownSinceTheLastRead) {
    std::istringstream in("answer\r\n");
    std::ostringstream out;
    qx::ConsoleIo io{&in, &out, true};
    EXPECT_FALSE(io.unread);
    io.write("");
    EXPECT_FALSE(io.unread) << "no bytes, nothing shown";
    io.write("File to open:? ");
    EXPECT_TRUE(io.unread);
    std::string line;
    EXPECT_TRUE(io.readLine(line));
    EXPECT_EQ(line, "answer");
    EXPECT_FALSE(io.unread);
    io.write("Extracting 60  tiles...\r\n");
    EXPECT_TRUE(io.unread);
#ifndef _WIN32
    // Here the end of the process adds nothing: no pause, not a byte.
    qx::closeConsole(io);
    EXPECT_EQ(out.str(), "File to open:? Extracting 60  tiles...\r\n");
#endif
}

}  // namespace
