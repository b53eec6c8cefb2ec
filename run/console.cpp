/*
 * Turns numbers into text and puts questions to the user, asking again until an answer has the
 * right form. ask and askNumberOrNone read through readQuestion, which notes the first question
 * left without input, and that relies on readAnswer to print the prompt and fetch the line. An
 * empty answer is accepted by both.
 */
#include "run/console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run/text.h"

namespace qx {

namespace {

// The digits of a single-precision value: integral values without a point, others with up to 7
// significant digits.
std::string singleText(double v) {
    // Rounding to single comes first, so 16777217 is shown as 16777216. The sign is dropped here;
    // decimal puts it in front.
    float f = static_cast<float>(v);
    double d = static_cast<double>(f);
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", std::fabs(d));
        return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7G", std::fabs(d));
    std::string s = buf;
    if (s.find('E') == std::string::npos && s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Drops the zero before the point: 0.5 becomes .5.
    if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
    return s;
}

// A number as the line reader accepts it: sign, digits, point, exponent.
bool parseNumber(const std::string& s, double& out) {
    if (s.empty()) {
        out = 0;
        return true;
    }
    std::string t = s;
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'E';
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    bool digits = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
    }
    // One digit on either side of the point is enough: .5 and 5. pass, a lone point or sign
    // doesn't.
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        bool exp = false;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, exp = true;
        if (!exp) return false;
    }
    // strtod would silently stop at trailing text such as the X in 12X, so the whole string must
    // be used up.
    if (i != t.size()) return false;
    out = static_cast<float>(std::strtod(t.c_str(), nullptr));
    return true;
}

}  // namespace

std::string Console::number(double v) { return decimal(v) + " "; }

// The sign is tested after rounding, so a negative value too small for single precision prints as
// 0 without a minus.
std::string Console::decimal(double v) { return (static_cast<float>(v) < 0 ? "-" : " ") + singleText(v); }

std::string Console::readAnswer(std::string_view prompt) {
    print(std::string(prompt) + "? ");
    // Makes the prompt visible before the wait for input.
    flush();
    std::string raw;
    if (!io_.readLine(raw)) inputEnded_ = true;
    return trimBlanks(raw);
}

std::string Console::readQuestion(std::string_view prompt) {
    std::string a = readAnswer(prompt);
    // Only the first such prompt is kept. An empty one is stored as a question mark, because empty
    // means that none was recorded.
    if (inputEnded_ && unanswered_.empty()) unanswered_ = prompt.empty() ? std::string("?") : std::string(prompt);
    return a;
}

std::string Console::ask(std::string_view prompt) {
    for (;;) {
        std::string a = readQuestion(prompt);
        if (!a.empty() && a[0] == '"') {
            size_t close = a.find('"', 1);
            if (close == std::string::npos) return a.substr(1);
            // Only blanks may follow the closing quote. "A, B" gives A, B with its comma, while
            // "A" B is asked again.
            if (trimBlanks(a.substr(close + 1)).empty()) return a.substr(1, close - 1);
        } else if (a.find(',') == std::string::npos) {
            return a;
        }
        line("Redo from start");
    }
}

double Console::askNumber(std::string_view prompt) { return askNumberOrNone(prompt).value_or(0); }

std::optional<double> Console::askNumberOrNone(std::string_view prompt) {
    for (;;) {
        std::string a = readQuestion(prompt);
        // Keeps no answer apart from a typed 0; askNumber turns both into 0.
        if (a.empty()) return std::nullopt;
        double v;
        if (parseNumber(a, v)) return v;
        line("Redo from start");
    }
}

void Console::pauseThenEnd(std::string_view prompt, int status) {
    if (beforeEndPause_) beforeEndPause_(status);
    // Calls readAnswer directly, so input that ends at this pause isn't recorded as an unanswered
    // question.
    readAnswer(prompt);
    endProgram(status);
}

}  // namespace qx
