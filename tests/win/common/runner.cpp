#include "win_test.h"

namespace kamtest {

Outcome RunTests(const char *filter, void (*onStart)(const char *name))
{
    Outcome r;
    for (Test *t = Head(); t; t = t->next) {
        if (filter && !strstr(t->name, filter))
            continue;
        int before = Failures();
        printf("[ RUN  ] %s\n", t->name);
        if (onStart)
            onStart(t->name);
        try {
            t->fn();
        } catch (const Stop &) {
        } catch (...) {
            Fail(__FILE__, __LINE__, "unexpected exception");
        }
        if (Failures() == before) {
            printf("[  OK  ] %s\n", t->name);
            r.passed++;
        } else {
            printf("[ FAIL ] %s\n", t->name);
            r.failed++;
        }
    }
    return r;
}

int SetupFailed()
{
    printf("set-up failed\n0 passed, 1 failed\n");
    return 1;
}

int Report(const Outcome &r)
{
    printf("%d passed, %d failed\n", r.passed, r.failed);
    return r.failed ? 1 : 0;
}

} // namespace kamtest
