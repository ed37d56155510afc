// A small test harness for the programs that run under Wine (the Windows toolchain has no
// GoogleTest). KAM_TEST(name) defines a test; the KAM_EXPECT macros report a failure with
// its file and line and let the test go on, KAM_REQUIRE ends the test. main() runs every
// test, or those whose names contain argv[1], and prints "N passed, N failed". The loop is
// kamtest::RunTests (tests/win/common), for programs with a main of their own too.
#ifndef KAM_TESTS_WIN_TEST_H
#define KAM_TESTS_WIN_TEST_H

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace kamtest {

struct Test {
    const char *name;
    void (*fn)();
    Test *next;
};

inline Test *&Head()
{
    static Test *head = nullptr;
    return head;
}

inline Test *&Tail()
{
    static Test *tail = nullptr;
    return tail;
}

struct Registrar {
    Registrar(Test *t)
    {
        // In definition order, which is the order tests read best in.
        if (Tail())
            Tail()->next = t;
        else
            Head() = t;
        Tail() = t;
    }
};

inline int &Failures()
{
    static int n = 0;
    return n;
}

inline void Fail(const char *file, int line, const std::string &what)
{
    printf("  %s(%d): %s\n", file, line, what.c_str());
    fflush(stdout);
    Failures()++;
}

struct Stop {};

inline std::string Hex(unsigned long long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", v);
    return buf;
}

inline std::string Show(long long v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%lld (0x%llx)", v, (unsigned long long)v);
    return buf;
}
inline std::string Show(int v) { return Show((long long)v); }
inline std::string Show(long v) { return Show((long long)v); }
inline std::string Show(unsigned v) { return Show((long long)v); }
inline std::string Show(unsigned long v) { return Show((long long)v); }
inline std::string Show(unsigned long long v) { return Hex(v); }
inline std::string Show(short v) { return Show((long long)v); }
inline std::string Show(unsigned short v) { return Show((long long)v); }
inline std::string Show(unsigned char v) { return Show((long long)v); }
inline std::string Show(signed char v) { return Show((long long)v); }
inline std::string Show(bool v) { return v ? "true" : "false"; }
inline std::string Show(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
inline std::string Show(const void *p)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
inline std::string Show(const char *s) { return s ? std::string("\"") + s + "\"" : "(null)"; }
inline std::string Show(const std::string &s) { return "\"" + s + "\""; }
inline std::string Narrow(const wchar_t *s)
{
    if (!s)
        return "(null)";
    std::string out;
    for (; *s; s++)
        out += (*s >= 32 && *s < 127) ? (char)*s : '?';
    return out;
}
inline std::string Show(const wchar_t *s) { return s ? "L\"" + Narrow(s) + "\"" : "(null)"; }
inline std::string Show(const std::wstring &s) { return Show(s.c_str()); }
inline std::string Show(std::nullptr_t) { return "nullptr"; }

template <class A, class B>
bool Equal(const A &a, const B &b)
{
    return a == b;
}
inline bool Equal(const wchar_t *a, const wchar_t *b) { return a && b ? wcscmp(a, b) == 0 : a == b; }
inline bool Equal(wchar_t *a, const wchar_t *b) { return Equal((const wchar_t *)a, b); }
inline bool Equal(const char *a, const char *b) { return a && b ? strcmp(a, b) == 0 : a == b; }

struct Outcome {
    int passed = 0, failed = 0;
};
// Runs the tests in definition order, those whose names contain filter (null: all), each
// between "[ RUN  ]" and "[  OK  ]" or "[ FAIL ]"; onStart, if given, hears each one's name
// as it starts.
Outcome RunTests(const char *filter, void (*onStart)(const char *name) = nullptr);
// What a program prints and returns when its set-up failed, and after its tests.
int SetupFailed();
int Report(const Outcome &r);

} // namespace kamtest

#define KAM_TEST(name)                                                            \
    static void kam_test_##name();                                                \
    static kamtest::Test kam_test_rec_##name = {#name, kam_test_##name, nullptr}; \
    static kamtest::Registrar kam_test_reg_##name(&kam_test_rec_##name);          \
    static void kam_test_##name()

#define KAM_EXPECT_IMPL(cond, msg, stop)            \
    do {                                            \
        if (!(cond)) {                              \
            kamtest::Fail(__FILE__, __LINE__, msg); \
            if (stop)                               \
                throw kamtest::Stop();              \
        }                                           \
    } while (0)

#define KAM_EXPECT(cond) KAM_EXPECT_IMPL(cond, "expected " #cond, false)
#define KAM_REQUIRE(cond) KAM_EXPECT_IMPL(cond, "required " #cond, true)
#define KAM_EXPECT_EQ(a, b)                                                                                         \
    do {                                                                                                            \
        auto &&kam_a_ = (a);                                                                                        \
        auto &&kam_b_ = (b);                                                                                        \
        if (!kamtest::Equal(kam_a_, kam_b_))                                                                        \
            kamtest::Fail(__FILE__, __LINE__,                                                                       \
                          std::string(#a " == " #b ": ") + kamtest::Show(kam_a_) + " vs " + kamtest::Show(kam_b_)); \
    } while (0)
#define KAM_REQUIRE_EQ(a, b)                    \
    do {                                        \
        int kam_before_ = kamtest::Failures();  \
        KAM_EXPECT_EQ(a, b);                    \
        if (kamtest::Failures() != kam_before_) \
            throw kamtest::Stop();              \
    } while (0)
// An HRESULT that must be S_OK (or another given code).
#define KAM_EXPECT_HR(expr, want) KAM_EXPECT_EQ((unsigned long)(HRESULT)(expr), (unsigned long)(HRESULT)(want))
#define KAM_REQUIRE_HR(expr, want) KAM_REQUIRE_EQ((unsigned long)(HRESULT)(expr), (unsigned long)(HRESULT)(want))

// The harness's main; a program defines KAM_TEST_MAIN in one file before including this.
#ifdef KAM_TEST_MAIN
int kam_test_setup(); // the program's one-time set-up, 0 on success
void kam_test_teardown();

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (kam_test_setup() != 0)
        return kamtest::SetupFailed();
    kamtest::Outcome r = kamtest::RunTests(argc > 1 ? argv[1] : nullptr);
    kam_test_teardown();
    return kamtest::Report(r);
}
#endif

#endif
