// Time values, the clock behind event stamps and timers, and local dates.
#include "platform/os.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <time.h>

// Null means the monotonic clock below; the test input installs its own clock here and removes it
// with nullptr when it stops.
static OsClockFunc ClockOverride = nullptr;

void OsSetClock(OsClockFunc clock)
{
    ClockOverride = clock;
}

void OsGetSysTime(OsTimeVal *out)
{
    if (ClockOverride) {
        ClockOverride(out);
        return;
    }
    // Monotonic, so stamps and timers never jump with the wall clock.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    out->seconds = (uint32_t)ts.tv_sec;
    out->micros = (uint32_t)(ts.tv_nsec / 1000);
}

double OsGetTimeSeconds(void)
{
    OsTimeVal t;
    OsGetSysTime(&t);
    return (double)t.seconds + (double)t.micros / 1000000.0;
}

// Subtracts b from a with a borrow: 5.200000 minus 3.700000 gives micros 1200000 − 700000 and
// seconds 2 − 1, so 1.500000. The seconds are unsigned, so a must not be earlier than b.
void OsSubTime(OsTimeVal *a, const OsTimeVal *b)
{
    uint32_t micros = a->micros;
    uint32_t seconds = a->seconds - b->seconds;
    if (micros < b->micros) {
        micros += 1000000;
        seconds--;
    }
    a->micros = micros - b->micros;
    a->seconds = seconds;
}

void OsAddTime(OsTimeVal *a, const OsTimeVal *b)
{
    a->seconds += b->seconds;
    a->micros += b->micros;
    // One carry is enough while both micros are below 1000000: 0.800000 plus 0.500000 gives
    // 1300000, so 1 second and 300000.
    if (a->micros > 999999) {
        a->micros -= 1000000;
        a->seconds++;
    }
}

int OsCmpTime(const OsTimeVal *a, const OsTimeVal *b)
{
    if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
    if (a->micros != b->micros) return a->micros < b->micros ? -1 : 1;
    return 0;
}

// Moves a stamp later by the time between since and now, then caps it at now. Stamp 10.0, since
// 12.0, now 15.0 gives 13.0; a stamp of 14.0 would reach 17.0 and be held to 15.0.
void OsHoldStamp(OsTimeVal *stamp, const OsTimeVal *since, const OsTimeVal *now)
{
    if (OsCmpTime(now, since) <= 0) return;
    OsTimeVal held = *now;
    OsSubTime(&held, since);
    OsAddTime(stamp, &held);
    if (OsCmpTime(stamp, now) > 0) *stamp = *now;   // taken during the hold: never in the future
}

// The user's time and character conventions, private to this file: the process locale stays
// "C" so that number formatting never changes.
static locale_t UserLocale(void)
{
    // Looked up once. The empty name takes the locale from the environment and "C" is the
    // fallback. If both fail, the result stays 0 and LocalFormat uses plain strftime.
    static locale_t loc = (locale_t)0;
    static int tried = 0;
    if (!tried) {
        tried = 1;
        loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", (locale_t)0);
        if (loc == (locale_t)0) loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", (locale_t)0);
    }
    return loc;
}

// UTF-8 to Latin-1 in place; characters above U+00FF and broken sequences become '?'.
static void Utf8ToLatin1(char *s)
{
    const unsigned char *in = (const unsigned char *)s;
    unsigned char *out = (unsigned char *)s;
    while (*in) {
        unsigned c = *in;
        if (c < 0x80) {
            *out++ = (unsigned char)c;
            in++;
            continue;
        }
        // The lead byte gives the number of continuation bytes; a stray continuation byte (0x80 to
        // 0xBF) gets −1.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
        if (extra < 0) {
            *out++ = '?';
            in++;
            continue;
        }
        // Keeps the lead byte's payload bits: for "é" (C3 A9) this is 0x03, and the loop makes
        // (0x03 << 6) | 0x29 = 0xE9.
        unsigned cp = c & (0x3f >> extra);
        int i = 1;
        for (; i <= extra; i++) {
            // A cut-short sequence stops at the first non-continuation byte, including the
            // terminating zero; that byte is read again as the next character.
            if ((in[i] & 0xc0) != 0x80) break;
            cp = (cp << 6) | (in[i] & 0x3f);
        }
        in += i;
        *out++ = (i == extra + 1 && cp <= 0xff) ? (unsigned char)cp : '?';
    }
    *out = 0;
}

static void LocalFormat(char *text, const char *format, const struct tm *tm)
{
    locale_t loc = UserLocale();
    // text must hold 64 bytes. A result that does not fit returns 0 with undefined contents, so it
    // is cleared.
    size_t n = loc != (locale_t)0 ? strftime_l(text, 64, format, tm, loc) : strftime(text, 64, format, tm);
    if (n == 0) text[0] = 0;
    Utf8ToLatin1(text);
}

void OsGetDateString(int kind, char *text1, char *text2)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    switch (kind) {
    case 0:
        LocalFormat(text1, "%x", &tm);
        break;
    case 1:
        // Month-day-year with the year as two digits, so 2024 prints as 24.
        snprintf(text1, 64, "%.2d-%.2d-%.2d", tm.tm_mon + 1, tm.tm_mday, (tm.tm_year + 1900 - 2000) % 100);
        if (text2) snprintf(text2, 64, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        break;
    case 2:
        snprintf(text1, 64, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        break;
    case 3:
        LocalFormat(text1, "%A", &tm);
        break;
    default:
        text1[0] = 0;
        break;
    }
}

// date[] runs seconds first; the month counts from 0 and the year is in full. If the conversion
// fails, every field is 0.
void OsTimeToDate(time_t t, int date[6])
{
    struct tm tm;
    if (!localtime_r(&t, &tm)) {
        memset(date, 0, 6 * sizeof(int));
        return;
    }
    date[0] = tm.tm_sec;
    date[1] = tm.tm_min;
    date[2] = tm.tm_hour;
    date[3] = tm.tm_mday;
    date[4] = tm.tm_mon;
    date[5] = tm.tm_year + 1900;
}

time_t OsDateToTime(const int date[6])
{
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    tm.tm_sec = date[0];
    tm.tm_min = date[1];
    tm.tm_hour = date[2];
    tm.tm_mday = date[3];
    tm.tm_mon = date[4];
    tm.tm_year = date[5] - 1900;
    // −1 lets mktime decide on daylight saving. Out-of-range fields are normalised, so the 32nd of
    // January becomes the 1st of February.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    return t == (time_t)-1 ? 0 : t;
}
