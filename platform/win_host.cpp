/*
 * Splits a Windows command line into arguments, takes the root off a path, measures path length
 * and, in the Windows build, joins the program to the console. The text rules work on UTF-8
 * strings alone and call nothing in Windows. Below the #ifdef, strings cross to UTF-16 at each
 * wide call. windowsStreams picks the standard streams or console-backed ones; the latter hold
 * back a character cut in half until its remaining bytes or units arrive.
 */
#include "platform/win_host.h"

#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#endif

namespace qx {

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

// A quote toggles quoted and vanishes wherever it stands, so a"b c"d becomes the one argument ab
// cd. An unclosed quote runs to the end of the line.
std::vector<std::string> argsOfCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // Set even when no character follows, so that "" counts as an empty argument instead
            // of disappearing.
            inArg = true;
        } else if (!quoted && isBlank(c)) {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(cur);
    if (!args.empty()) args.erase(args.begin());  // the program's own name
    return args;
}

// The quotes are gone by now, so "B C" D gives B C D and the argument borders can't be recovered
// from the tail.
std::string tailOfCommandLine(const std::string& commandLine) {
    const std::vector<std::string> args = argsOfCommandLine(commandLine);
    std::string tail;
    for (size_t i = 0; i < args.size(); ++i) tail += (i > 0 ? " " : "") + args[i];
    return tail;
}

// The double separator must be tested before the single one, or a share would be taken for the
// root of the current drive. Separators in the root come out as backslashes, while rest keeps its
// own.
WinPathRoot windowsPathRoot(const std::string& p) {
    const size_t n = p.size();
    if (n >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
        // \\SERVER\SHARE\ (also \\?\C:\, whose "server" is the ?)
        std::string root = "\\\\";
        size_t i = 2;
        for (int part = 0; part < 2 && i < n; ++part) {
            size_t end = i;
            while (end < n && !isSeparator(p[end])) ++end;
            root += p.substr(i, end - i) + "\\";
            i = end < n ? end + 1 : n;
        }
        return {root, p.substr(i)};
    }
    if (n >= 2 && isLetter(p[0]) && p[1] == ':') {
        if (n >= 3 && isSeparator(p[2])) return {p.substr(0, 2) + "\\", p.substr(3)};
        // Without a separator the path is relative on that drive: C:F splits into C: and F.
        return {p.substr(0, 2), p.substr(2)};
    }
    if (n >= 1 && isSeparator(p[0])) return {"\\", p.substr(1)};
    return {"", p};
}

bool windowsNameTooLong(const std::string& hostPath) {
    // UTF-16 units: one per UTF-8 lead byte, two for a four-byte sequence.
    size_t total = 0, name = 0;
    for (char c : hostPath) {
        const auto b = static_cast<unsigned char>(c);
        if (isSeparator(c)) {
            name = 0;
            ++total;
            continue;
        }
        // Continuation bytes add nothing, since their lead byte has already counted the whole
        // character.
        if ((b & 0xC0) == 0x80) continue;
        const size_t units = b >= 0xF0 ? 2 : 1;
        total += units;
        name += units;
        if (name > 255) return true;
    }
    // 259 units still pass: MAX_PATH includes the terminating null.
    return total >= 260;
}

#ifdef _WIN32

// The first call only measures and the second fills. An empty string returns early because the API
// treats a length of 0 as an error. With the length passed explicitly, no terminator is counted in
// n.
std::wstring wideFromUtf8(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string utf8FromWide(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string windowsCommandTail() { return tailOfCommandLine(utf8FromWide(GetCommandLineW())); }
std::vector<std::string> windowsCommandArgs() { return argsOfCommandLine(utf8FromWide(GetCommandLineW())); }

namespace {

// Length of the UTF-8 sequence that starts at s[i]: 0 when it is incomplete at the end, -1 when the
// byte starts no valid sequence.
int utf8Sequence(const std::string& s, size_t i, char32_t& cp) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : -1;
    if (len < 0) return -1;
    // The shift leaves just the payload bits of the lead byte: for E2 82 AC, len is 3, the mask
    // 0x0F gives 2, and the two following bytes make it 0x20AC.
    cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if (i + static_cast<size_t>(k) >= s.size()) return 0;
        const unsigned char c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c >> 6) != 2) return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values above Unicode's range and lone surrogates. C0 80 decodes to
    // 0, below the 0x80 that two bytes must reach, so each of its bytes is shown through the code
    // page.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return len;
}

// Console output: the program's bytes are UTF-8; a byte that is no part of a UTF-8 character is
// shown as the console's DOS code page shows it.
class ConsoleOutBuf : public std::streambuf {
public:
    explicit ConsoleOutBuf(HANDLE h) : h_(h) {}
    ~ConsoleOutBuf() override { sync(); }

protected:
    // No put area is set, so single characters arrive here and blocks in xsputn. Both only collect
    // in pending_; output waits for a flush or the destructor.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        std::wstring w;
        size_t i = 0;
        while (i < pending_.size()) {
            char32_t cp = 0;
            int len = utf8Sequence(pending_, i, cp);
            if (len == 0) break;  // the rest of the character comes with the next write
            if (len < 0) {
                // The question mark stays if the code page conversion fails.
                wchar_t wc = L'?';
                MultiByteToWideChar(CP_OEMCP, 0, &pending_[i], 1, &wc, 1);
                w += wc;
                ++i;
                continue;
            }
            if (cp >= 0x10000) {
                // UTF-16 needs a surrogate pair here: U+1F600 less 0x10000 is 0xF600, giving D83D
                // and DE00.
                w += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                w += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                w += static_cast<wchar_t>(cp);
            }
            i += static_cast<size_t>(len);
        }
        // Keeps only the bytes of an unfinished character for the next sync.
        pending_.erase(0, i);
        DWORD written = 0;
        // WriteConsoleW may take fewer units than offered, so the loop goes on from where it
        // stopped. A write of zero units counts as failure, or the loop would never end.
        for (size_t at = 0; at < w.size(); at += written) {
            if (!WriteConsoleW(h_, w.data() + at, static_cast<DWORD>(w.size() - at), &written, nullptr) || written == 0)
                return -1;
        }
        return 0;
    }

private:
    HANDLE h_;
    std::string pending_;
};

// Console input: typed lines arrive as UTF-8, whatever the console's code page. Ctrl+Z at the start of a read is the
// end of input, as the DOS console has it.
class ConsoleInBuf : public std::streambuf {
public:
    explicit ConsoleInBuf(HANDLE h) : h_(h) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (ended_) return traits_type::eof();
        wchar_t w[1024];
        DWORD got = 0;
        std::wstring text;
        // Moves the half pair kept by the previous read to the front and leaves carry_ empty.
        text.swap(carry_);
        while (ReadConsoleW(h_, w, 1024, &got, nullptr) && got > 0) {
            text.append(w, got);
            if (text.back() < 0xD800 || text.back() > 0xDBFF) break;
            carry_ = text.back();  // half a surrogate pair: its other half comes with the next read
            text.pop_back();
            if (!text.empty()) break;
        }
        // A failed or empty read also ends the input. ended_ makes that lasting, so later calls
        // return at once without asking the console again. A Ctrl+Z further along the line is
        // passed on as a character.
        if (text.empty() || text[0] == 0x1A) {
            ended_ = true;
            return traits_type::eof();
        }
        buf_ = utf8FromWide(text);
        // The get area points into buf_, which must therefore stay unchanged until the next
        // underflow.
        setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    HANDLE h_;
    std::string buf_;
    std::wstring carry_;
    bool ended_ = false;
};

// GetConsoleMode succeeds only for console handles, so a stream redirected to a file or pipe gives
// false.
bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

}  // namespace

WinStreams windowsStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    WinStreams s{&std::cin, &std::cout, isConsole(out)};
    if (isConsole(in)) {
        // Static, because the returned pointers must outlive this call. The buffer keeps the
        // handle found the first time.
        static ConsoleInBuf inBuf(in);
        static std::istream consoleIn(&inBuf);
        s.in = &consoleIn;
    }
    if (s.console) {
        static ConsoleOutBuf outBuf(out);
        static std::ostream consoleOut(&outBuf);
        s.out = &consoleOut;
    }
    return s;
}

bool ownsWindowsConsole() {
    DWORD ids[2];
    // The call returns the number of attached processes even when the array is too small for them,
    // so 1 means this process alone.
    return isConsole(GetStdHandle(STD_INPUT_HANDLE)) && GetConsoleProcessList(ids, 2) == 1;
}

bool clearWindowsConsole() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    // Covers the whole screen buffer, including lines scrolled out of view. The attributes are
    // filled too, so old colours don't remain behind the blanks.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home{0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterW(h, L' ', cells, home, &done);
    FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(h, home);
    return true;
}

bool replaceWindowsFile(const std::string& fromHost, const std::string& toHost) {
    // Without the flag an existing target makes the move fail. A move to another volume fails as
    // well, since copying isn't allowed here.
    return MoveFileExW(wideFromUtf8(fromHost).c_str(), wideFromUtf8(toHost).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

#endif

}  // namespace qx
