// What both benchmarks measure with: clocks, the load of other processes, medians and the
// processor's name (Linux).
#ifndef KAM_BENCH_COMMON_H
#define KAM_BENCH_COMMON_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdio.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

inline double WallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double CpuNow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Busy time of all processors from /proc/stat, in seconds (0 where it cannot be read).
inline double SystemBusySeconds()
{
    FILE *f = fopen("/proc/stat", "r");
    if (!f)
        return 0;
    unsigned long long v[8] = {};
    int n = fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                   &v[7]);
    fclose(f);
    if (n < 4)
        return 0;
    unsigned long long busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7]; // all but idle and iowait
    return (double)busy / (double)sysconf(_SC_CLK_TCK);
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// About 95% of the time the true median lies between these two values of n samples: the
// order statistics n/2 -+ 0.98 sqrt(n) (normal approximation of the binomial), the whole
// range when n is too small for that.
inline void MedianInterval(std::vector<double> v, double *lo, double *hi)
{
    *lo = *hi = 0;
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    const double n = (double)v.size(), half = 0.98 * std::sqrt(n);
    long a = (long)std::floor(n / 2 - half), b = (long)std::ceil(n / 2 + half) - 1;
    *lo = v[a < 0 ? 0 : (size_t)a];
    *hi = v[b >= (long)v.size() ? v.size() - 1 : (size_t)b];
}

inline std::string CpuName()
{
    std::string name = "unknown processor";
    FILE *f = fopen("/proc/cpuinfo", "r");
    if (!f)
        return name;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        const char *c = strchr(line, ':');
        if (strncmp(line, "model name", 10) == 0 && c) {
            name = c + 2;
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            break;
        }
    }
    fclose(f);
    return name;
}

#endif
