/* A native library for the tests of external_define, external_call and the extension packages. */
#include <stdint.h>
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

/* ---- the runner's routine table, handed over at preparation ---- */

typedef void (*PrintfSlot)(const char* format, ...);
typedef int32_t (*MapFromPairsSlot)(int32_t count, ...);
typedef int (*MapAddRealSlot)(int32_t map, const char* key, double value);
typedef int (*MapAddStringSlot)(int32_t map, const char* key, const char* value);
typedef int (*LookupSlot)(const char* name, int32_t* id);
typedef int32_t (*ListCreateSlot)(void);
typedef void (*ListAddInt64Slot)(int32_t list, uint32_t low, uint32_t high);
typedef int (*Base64Slot)(const void* source, int32_t size, char* destination, int32_t destination_size);

static void* g_table[89];
static unsigned g_table_size;
static int g_initialised;
static int32_t g_map = -1;
static int32_t g_list = -1;
static int32_t g_lookup = -1;
static char g_base64[16];
static int g_base64_small;

static void output(const char* format, const char* text) { ((PrintfSlot)g_table[1])(format, text); }

void QXExtensionInitialise(void* const* table, unsigned size)
{
    char long_text[3000];
    ++g_initialised;
    g_table_size = size;
    memcpy(g_table, table, sizeof g_table);
    ((PrintfSlot)g_table[1])("qxext: table of %u bytes\n", size);
    /* The debug console's 1024-byte buffer takes a longer text without overrunning. */
    memset(long_text, 'x', sizeof long_text - 1);
    long_text[sizeof long_text - 1] = '\0';
    ((PrintfSlot)g_table[0])("qxext: %s\n", long_text);
    g_map = ((MapFromPairsSlot)g_table[47])(2, "a", 1.0, (const char*)NULL, "b", 0.0, "two");
    ((MapAddRealSlot)g_table[48])(g_map, "c", 3.0);
    ((MapAddStringSlot)g_table[49])(g_map, "d", "four");
    ((LookupSlot)g_table[32])("ext_mix", &g_lookup);
    g_list = ((ListCreateSlot)g_table[56])();
    ((ListAddInt64Slot)g_table[66])(g_list, 5u, 1u);
    ((Base64Slot)g_table[65])("abc", 3, g_base64, (int32_t)sizeof g_base64);
    g_base64_small = ((Base64Slot)g_table[65])("abcd", 4, g_base64 + 8, 8);
}

/* What the initialisation saw and did: the size handed over, the number of calls, the map and
 * list made through the table, the id the lookup gave, the base64 text and the refused one. */
double qx_table_size(void) { return (double)g_table_size; }
double qx_initialised(void) { return (double)g_initialised; }
double qx_map(void) { return (double)g_map; }
double qx_list(void) { return (double)g_list; }
double qx_lookup(void) { return (double)g_lookup; }
const char* qx_base64(void) { return g_base64; }
double qx_base64_small(void) { return (double)g_base64_small; }

/* Init, final and game functions print through the table's output console. */
double qx_ext_init(void)
{
    output("qxext: %s\n", "init");
    return 1;
}

double qx_ext_final(void)
{
    output("qxext: %s\n", "final");
    return 1;
}

double qx_ext_hello(void)
{
    output("qxext: %s\n", "hello from game code");
    return 42;
}

/* "RegisterCallbacks": the four routines are kept; a map is then made with the map-building one,
 * called with a variable argument list (count, then key, real and text triples). */
typedef void (*PostMapRoutine)(int32_t map, int32_t event_number);
static MapFromPairsSlot g_create_map;

void qx_RegisterCallbacks(void* post, void* create, void* add_real, void* add_string)
{
    (void)post;
    (void)add_real;
    (void)add_string;
    g_create_map = (MapFromPairsSlot)create;
}

double qx_callback_map(void)
{
    return g_create_map != NULL ? (double)g_create_map(2, "k", 0.0, "v", "n", 5.0, (const char*)NULL) : -1.0;
}
