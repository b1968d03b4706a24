/* A native library for the tests of external_define and external_call. */
#include <stdio.h>
#include <string.h>

static int g_calls;
static char g_text[256];

double qx_calls(void) { return (double)g_calls; }

double qx_mix(double a, const char* s, double b)
{
    ++g_calls;
    return a * 100.0 + (double)(s != NULL ? strlen(s) : 0) * 10.0 + b;
}

const char* qx_join(const char* a, const char* b)
{
    ++g_calls;
    snprintf(g_text, sizeof g_text, "%s+%s", a != NULL ? a : "(null)", b != NULL ? b : "(null)");
    return g_text;
}

const char* qx_null(void) { return NULL; }

double qx_sum8(double a, double b, double c, double d, double e, double f, double g, double h)
{
    ++g_calls;
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
