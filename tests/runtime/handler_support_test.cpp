// Argument checks, percentages, numeric texts, constant names, option-table fields and the
// command-table registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "runtime/errors.h"
#include "runtime/handler_support.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/vm/api.h"
#include "runtime/vm/auxlib.h"

namespace {

// Runs body as a native function called in a protected call with the given arguments already
// pushed by `args`; returns 0 or the raised code.
const std::function<void(lua_State *)> *CurrentBody;

// Calls the body that Call stored in CurrentBody, so CurrentBody must point at a live function
// before lua_pcall runs this. It returns 0 because no result is pushed, matching the 0 results
// Call asks of lua_pcall.
int RunBody(lua_State *L)
{
    (*CurrentBody)(L);
    return 0;
}

// Each test gets its own state. TearDown also drops every registered command table and clears
// LayerNameLookup, so a registry or a layer lookup set in one test is not there in the next.
struct HandlerTest : ::testing::Test {
    lua_State *L = nullptr;
    void SetUp() override
    {
        L = lua_open();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        if (L) lua_close(L);
        FreeCommandTables();
        LayerNameLookup = nullptr;
    }
    // CurrentBody holds the address of `body`, which is valid only while Call runs. The argument
    // count is whatever `args` pushed above the function: with three values pushed, top is 4 and
    // base is 1, so lua_pcall gets 3 arguments.
    int Call(const std::function<void(lua_State *)> &args,
             const std::function<void(lua_State *)> &body)
    {
        CurrentBody = &body;
        lua_settop(L, 0);
        lua_pushcfunction(L, RunBody);
        int base = lua_gettop(L);
        args(L);
        int code = lua_pcall(L, lua_gettop(L) - base, 0, 0);
        // Empties the stack again, so an error value left by a raised code does not reach the next
        // Call.
        lua_settop(L, 0);
        return code;
    }
};

// Each row gives min, max, the number of arguments pushed and the expected code. A max of 0 with
// min above 0 sets no upper bound ({1,0,9} passes), while {0,0} allows none at all. Too few
// arguments raises 1014 and too many raises 1193.
TEST_F(HandlerTest, CheckArgs)
{
    struct {
        int min, max, n, code;
    } cases[] = {
        {0, 0, 0, 0},    {0, 0, 1, 1193}, {1, 0, 1, 0},    {1, 0, 9, 0},
        {1, 0, 0, 1014}, {2, 3, 1, 1014}, {2, 3, 2, 0},    {2, 3, 3, 0},
        {2, 3, 4, 1193}, {0, 2, 0, 0},    {0, 2, 3, 1193}, {3, 3, 3, 0},
    };
    for (const auto &c : cases) {
        int code = Call([&](lua_State *L) { for (int i = 0; i < c.n; i++) lua_pushnumber(L, i); },
                        [&](lua_State *L) { EXPECT_EQ(CheckArgs(L, c.min, c.max), L); });
        EXPECT_EQ(code, c.code) << c.min << "," << c.max << " with " << c.n;
    }
}

// A percent string scales the reference: "50%" of 640 gives 320. With reference 0 it yields the
// fraction 0.5 and sets isPercent. Above 100% raises 1184 unless allowed, and "-5%" raises even
// when it is allowed. A plain "-5" passes, a leading space is accepted, nil gives 0, and tables or
// booleans raise 1183.
TEST_F(HandlerTest, NumberOrPercent)
{
    enum { NUM, STR, NIL, TAB, BOOL };
    struct {
        int type;
        double num;
        const char *str;
        double reference;
        int allowOver100;
        int code;
        double result;
        int isPercent;
    } cases[] = {
        {NUM, 17.5, nullptr, 640, 0, 0, 17.5, 0},
        {NIL, 0, nullptr, 640, 0, 0, 0, 0},
        {STR, 0, "50%", 640, 0, 0, 320, 0},
        {STR, 0, "50%", 0, 0, 0, 0.5, 1},
        {STR, 0, "100%", 200, 0, 0, 200, 0},
        {STR, 0, "0%", 200, 0, 0, 0, 0},
        {STR, 0, "12.5", 640, 0, 0, 12.5, 0},
        {STR, 0, " 33", 640, 0, 0, 33, 0},
        {STR, 0, "150%", 100, 0, 1184, 0, 0},
        {STR, 0, "150%", 100, 1, 0, 150, 0},
        {STR, 0, "-5%", 100, 1, 1184, 0, 0},
        {STR, 0, "-5", 100, 0, 0, -5, 0},
        {STR, 0, "abc", 100, 0, 1184, 0, 0},
        {STR, 0, "%", 100, 0, 1184, 0, 0},
        {STR, 0, "", 100, 0, 1184, 0, 0},
        {STR, 0, "0x10", 100, 0, 0, 0, 0},
        {TAB, 0, nullptr, 100, 0, 1183, 0, 0},
        {BOOL, 0, nullptr, 100, 0, 1183, 0, 0},
    };
    for (const auto &c : cases) {
        double got = -1;
        int pct = -1;
        SetErrorNumber(0);
        int code = Call(
            [&](lua_State *L) {
                lua_pushnumber(L, 1);       // the value is argument 2
                if (c.type == NUM) lua_pushnumber(L, c.num);
                else if (c.type == STR) lua_pushstring(L, c.str);
                else if (c.type == NIL) lua_pushnil(L);
                else if (c.type == TAB) lua_newtable(L);
                else lua_pushboolean(L, 1);
            },
            [&](lua_State *L) { got = GetNumberOrPercentArg(L, 2, c.reference, c.allowOver100, &pct); });
        const char *what = c.str ? c.str : "(value)";
        EXPECT_EQ(code, c.code) << what;
        // Once the function raises, the body stops, so only the recorded argument index is checked
        // and `got` and `pct` are left as they were.
        if (code) {
            EXPECT_EQ(GetErrorArgNumber(), 2) << what;
            continue;
        }
        EXPECT_DOUBLE_EQ(got, c.result) << what;
        EXPECT_EQ(pct, c.isPercent) << what;
    }
}

// `used` counts the characters read. "$" and "0x" start hex and "%" starts binary ("%101" is 4+0+1
// = 5, used 4). Parsing stops at the first character that cannot continue the number ("7 apples"
// uses 1). "$-10" reads as -16. Hex saturates at 4294967295. Text with no number at its start,
// including a leading space, gives 1024. A prefix without a valid digit after it gives 1018, so
// "%2" fails because 2 is not binary.
TEST(StrToNumber, Forms)
{
    struct {
        const char *text;
        double value;
        int used;
        int error;
    } cases[] = {
        {"$ff", 255, 3, 0},
        {"%101", 5, 4, 0},
        {"-0x10", -16, 5, 0},
        {"0X1f", 31, 4, 0},
        {"1e3", 1000, 3, 0},
        {"12.5xyz", 12.5, 4, 0},
        {"-5", -5, 2, 0},
        {"$-10", -16, 4, 0},
        {"-$ff", -255, 4, 0},
        {"$ffffffff", 4294967295.0, 9, 0},
        {"$123456789ab", 4294967295.0, 12, 0},
        {"7 apples", 7, 1, 0},
        {"abc", 0, 0, 1024},
        {"", 0, 0, 1024},
        {"-", 0, 0, 1024},
        {" 5", 0, 0, 1024},
        {"$", 0, 0, 1018},
        {"$g", 0, 0, 1018},
        {"0x", 0, 0, 1018},
        {"%", 0, 0, 1018},
        {"%2", 0, 0, 1018},
    };
    for (const auto &c : cases) {
        int used = -1, error = -1;
        double v = StrToNumber(c.text, &used, &error);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    // Both output pointers may be null.
    EXPECT_DOUBLE_EQ(StrToNumber("42", nullptr, nullptr), 42);
}

// A name starts with '#' and is matched without regard to case. It ends at the first character
// that cannot be part of a name, so "#CENTER+10" uses 7, and '$' and '!' can belong to a name. A
// missing '#' gives 1055, a digit or nothing after '#' gives 1018, and an unknown name gives 1042.
TEST_F(HandlerTest, ParseConstantName)
{
    static const luaL_Constant constants[] = {
        {"CENTER", nullptr, -100000}, {"SANS", "sans-font", 0}, {"MY$VAR!", nullptr, 5},
        {nullptr, nullptr, 0}};
    luaL_registerconstants(L, constants);
    struct {
        const char *text;
        int code;
        int used;
        int kind;
        double value;
        const char *str;
    } cases[] = {
        {"#Center", 0, 7, CONSTANT_NUMBER, -100000, nullptr},
        {"#CENTER+10", 0, 7, CONSTANT_NUMBER, -100000, nullptr},
        {"#sans", 0, 5, CONSTANT_STRING, 0, "sans-font"},
        {"#my$var!", 0, 8, CONSTANT_NUMBER, 5, nullptr},
        {"Center", 1055, -1, -1, 0, nullptr},
        {"", 1055, -1, -1, 0, nullptr},
        {"#1abc", 1018, -1, -1, 0, nullptr},
        {"#", 1018, -1, -1, 0, nullptr},
        {"#nothere", 1042, -1, -1, 0, nullptr},
    };
    for (const auto &c : cases) {
        int used = -1, kind = -1;
        double value = 0;
        const char *str = nullptr;
        EXPECT_EQ(ParseConstantName(L, c.text, &used, &kind, &value, &str), c.code) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        if (c.kind == CONSTANT_NUMBER) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        if (c.kind == CONSTANT_STRING) {
            EXPECT_STREQ(str, c.str) << c.text;
        }
    }
    // A name longer than 64 characters is cut there (and then not found).
    std::string longName = "#" + std::string(80, 'a');
    // All four outputs may be null.
    EXPECT_EQ(ParseConstantName(L, longName.c_str(), nullptr, nullptr, nullptr, nullptr), 1042);
}

// Light userdata becomes a handle with number 0. The number 12.9 becomes 12 with a null handle.
// Nil in the nil-accepting getter sets isNil and returns 0. A string raises 1138.
TEST_F(HandlerTest, ObjectIds)
{
    static int node;
    ObjectId a = {}, b = {};
    uint32_t n = 0;
    int isNil = -1;
    EXPECT_EQ(Call(
                  [](lua_State *L) {
                      lua_pushlightuserdata(L, &node);
                      lua_pushnumber(L, 12.9);
                      lua_pushnil(L);
                  },
                  [&](lua_State *L) {
                      a = GetObjectIdArg(L, 1);
                      b = GetObjectIdArg(L, 2);
                      n = GetObjectIdOrNilArg(L, 3, &isNil);
                  }),
              0);
    EXPECT_EQ(a.handle, &node);
    EXPECT_EQ(a.number, 0u);
    EXPECT_EQ(b.handle, nullptr);
    EXPECT_EQ(b.number, 12u);
    EXPECT_EQ(isNil, 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Call([](lua_State *L) { lua_pushstring(L, "x"); },
                   [](lua_State *L) { GetObjectIdArg(L, 1); }),
              1138);
}

// A table of option fields at argument 1.
void PushOptions(lua_State *L)
{
    // Builds argument 1 for the field tests: scalars, strings, object ids as a number and as a
    // handle, and two number tables.
    lua_newtable(L);
    SetFieldInt(L, "x", -7);
    SetFieldDouble(L, "speed", 2.5);
    SetFieldString(L, "name", "a rather long layer name");
    SetFieldString(L, "word", "abc");
    SetFieldString(L, "pct", "25%");
    ObjectId id = {9, nullptr};
    SetFieldObjectId(L, "brush", id);
    static int node;
    ObjectId h = {0, &node};
    SetFieldObjectId(L, "handle", h);
    lua_pushstring(L, "rect");
    lua_newtable(L);
    // "rect" uses keys 0 to 3, the keys GetFieldNumberArray4 reads, so four[0] is 10 and four[3]
    // is 40.
    for (int k = 0; k < 4; k++) {
        lua_pushnumber(L, 10 * (k + 1));
        lua_rawseti(L, -2, k);
    }
    lua_settable(L, -3);
    lua_pushstring(L, "short");
    lua_newtable(L);
    // Key 0 is missing, so reading "short" as four numbers raises 1014.
    for (int k = 1; k < 4; k++) {       // entry 0 missing
        lua_pushnumber(L, k);
        lua_rawseti(L, -2, k);
    }
    lua_settable(L, -3);
}

// Each getter returns 1 when the key exists and sets `found`. Reading -7 as uint32 wraps to
// 0xFFFFFFF9. "25%" against reference 400 gives 100, and against 0 gives 0.25 with pct set.
TEST_F(HandlerTest, FieldGetters)
{
    int code = Call(PushOptions, [](lua_State *L) {
        int top = lua_gettop(L);
        int found = 0, i = 0;
        uint32_t u = 0;
        double d = 0;
        EXPECT_EQ(GetFieldInt(L, 1, "x", &i, &found), 1);
        EXPECT_EQ(i, -7);
        EXPECT_EQ(found, 1);
        // Index -1 reaches the table here because it is the only value on the stack.
        EXPECT_EQ(GetFieldUInt32(L, -1, "x", &u, nullptr), 1);    // relative index
        EXPECT_EQ(u, 0xFFFFFFF9u);
        EXPECT_EQ(GetFieldDouble(L, 1, "speed", &d, nullptr), 1);
        EXPECT_EQ(d, 2.5);

        found = 0;
        i = 123;
        EXPECT_EQ(GetFieldInt(L, 1, "missing", &i, &found), 0);    // output left alone
        EXPECT_EQ(i, 123);
        EXPECT_EQ(found, 0);

        char small[8];
        memset(small, 'X', sizeof small);
        // A capacity of 5 keeps four characters and the terminator, so small[5] is not written.
        EXPECT_EQ(GetFieldStringCopy(L, 1, "name", small, 5, nullptr), 1);
        EXPECT_STREQ(small, "a ra");        // cut to the capacity
        EXPECT_EQ(small[5], 'X');
        EXPECT_EQ(GetFieldStringCopy(L, 1, "word", small, sizeof small, nullptr), 1);
        EXPECT_STREQ(small, "abc");

        char *copy = nullptr;
        size_t len = 0;
        // The copy is allocated and must be released with MemFree.
        EXPECT_EQ(GetFieldFileName(L, 1, "name", 0, nullptr, &copy, &len, &found), 1);
        EXPECT_STREQ(copy, "a rather long layer name");
        EXPECT_EQ(len, strlen(copy));
        MemFree(copy);

        ObjectId id = {};
        EXPECT_EQ(GetFieldObjectId(L, 1, "brush", &id, nullptr), 1);
        EXPECT_EQ(id.number, 9u);
        EXPECT_EQ(id.handle, nullptr);
        EXPECT_EQ(GetFieldObjectId(L, 1, "handle", &id, nullptr), 1);
        EXPECT_EQ(id.number, 0u);
        EXPECT_NE(id.handle, nullptr);

        int pct = 0;
        EXPECT_EQ(GetFieldPercent(L, 1, "pct", 400, 0, &d, &pct, nullptr), 1);
        EXPECT_EQ(d, 100);
        EXPECT_EQ(GetFieldPercent(L, 1, "pct", 0, 0, &d, &pct, nullptr), 1);
        EXPECT_EQ(d, 0.25);
        EXPECT_EQ(pct, 1);

        double four[4] = {};
        EXPECT_EQ(GetFieldNumberArray4(L, 1, "rect", four, nullptr), 1);
        EXPECT_EQ(four[0], 10);
        EXPECT_EQ(four[3], 40);

        EXPECT_EQ(lua_gettop(L), top);      // every getter restores the stack
    });
    EXPECT_EQ(code, 0);
}

// Each row reads a field of the wrong type and expects the code raised. Where a row names a
// string, the error argument recorded is the key. "word-layer" marks the one case where the
// recorded string is the field's value "abc" instead. A number array that is missing an entry
// raises 1014, a non-table raises 1140, and a table given as a layer raises 1055.
TEST_F(HandlerTest, FieldErrorsNameTheKey)
{
    struct {
        std::function<void(lua_State *)> get;
        int code;
        const char *errorString;
    } cases[] = {
        {[](lua_State *L) { uint32_t u; GetFieldUInt32(L, 1, "word", &u, nullptr); }, 1189, "word"},
        {[](lua_State *L) { int i; GetFieldInt(L, 1, "name", &i, nullptr); }, 1189, "name"},
        {[](lua_State *L) { char b[4]; GetFieldStringCopy(L, 1, "rect", b, 4, nullptr); }, 1247, "rect"},
        {[](lua_State *L) { double f[4]; GetFieldNumberArray4(L, 1, "short", f, nullptr); }, 1014, nullptr},
        {[](lua_State *L) { double f[4]; GetFieldNumberArray4(L, 1, "x", f, nullptr); }, 1140, nullptr},
        {[](lua_State *L) { int l; GetFieldLayer(L, 1, "word", &l, nullptr); }, 1369, "word-layer"},
        {[](lua_State *L) { int l; GetFieldLayer(L, 1, "rect", &l, nullptr); }, 1055, nullptr},
    };
    for (const auto &c : cases) {
        SetErrorString("");
        EXPECT_EQ(Call(PushOptions, c.get), c.code);
        if (c.errorString && strcmp(c.errorString, "word-layer") == 0) {
            EXPECT_STREQ(GetErrorArgString(), "abc");
        } else if (c.errorString) {
            EXPECT_STREQ(GetErrorArgString(), c.errorString);
        }
    }
}

// A string layer field is resolved through LayerNameLookup, which returns 3 for "abc", while a
// number field is taken as it stands (-7). TearDown puts the lookup back to null.
TEST_F(HandlerTest, FieldLayerByName)
{
    LayerNameLookup = [](lua_State *, const char *name) { return strcmp(name, "abc") == 0 ? 3 : 0; };
    int layer = 0;
    EXPECT_EQ(Call(PushOptions, [&](lua_State *L) {
                  EXPECT_EQ(GetFieldLayer(L, 1, "word", &layer, nullptr), 1);
                  EXPECT_EQ(layer, 3);
                  EXPECT_EQ(GetFieldLayer(L, 1, "x", &layer, nullptr), 1);
                  EXPECT_EQ(layer, -7);
              }),
              0);
}

// A native function that does nothing, registered only so the command tables have entries to find
// and export.
int Dummy(lua_State *)
{
    return 0;
}

// Reads the whole file in binary mode. It returns an empty string if the file cannot be opened.
std::string ReadFile(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// Lookup ignores case and returns the name as registered. The exported list writes "::" and a
// table's group name, then its command count, then the names in order, and ends with "::end".
// Constants are exported lowercase, one per line, and the stack is left empty. A path that cannot
// be opened gives 1052, and a failed write to /dev/full gives 1005.
TEST_F(HandlerTest, CommandTablesAndExports)
{
    static const luaL_reg first[] = {{"LoadBrush", Dummy}, {"FreeBrush", Dummy}, {nullptr, nullptr}};
    static const luaL_reg second[] = {{"Wait", Dummy}, {nullptr, nullptr}};
    ASSERT_EQ(RegisterCommandTable(first, "brush"), 0);
    ASSERT_EQ(RegisterCommandTable(second, "system"), 0);
    EXPECT_STREQ(FindCommandName("loadbrush"), "LoadBrush");
    EXPECT_STREQ(FindCommandName("WAIT"), "Wait");
    EXPECT_EQ(FindCommandName("nothere"), nullptr);

    std::string path = testing::TempDir() + "kv_commands_test.txt";
    EXPECT_EQ(ExportCommandList(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "::brush\n2\nLoadBrush\nFreeBrush\n::system\n1\nWait\n::end\n");

    static const luaL_Constant constants[] = {{"CENTER", nullptr, 1}, {nullptr, nullptr, 0}};
    luaL_registerconstants(L, constants);
    EXPECT_EQ(ExportConstants(L, path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "center\n");
    EXPECT_EQ(lua_gettop(L), 0);
    unlink(path.c_str());

    EXPECT_EQ(ExportCommandList("/no/such/dir/x.txt"), 1052);
    // A write that fails is told, not taken for a written list.
    EXPECT_EQ(ExportCommandList("/dev/full"), 1005);
    EXPECT_EQ(ExportConstants(L, "/dev/full"), 1005);
    FreeCommandTables();
    EXPECT_EQ(GetCommandTables(), nullptr);
}

}  // namespace

namespace {

// With quiet off, the argument keeps only the file name after the last slash, and a third argument
// of 1 adds "...". Done appends "done", and Failed appends "failed" straight after a line started
// without dots, each ending the line. With quiet on, nothing is printed. The setting is saved and
// put back so other tests see it unchanged.
TEST(ProgressLines, QuietSuppressesThem)
{
    int quiet = RuntimeSettings.quiet;
    RuntimeSettings.quiet = 0;
    testing::internal::CaptureStdout();
    PrintVerbose("Loading brush %s", "/home/u/pics/logo.png", 1);
    PrintVerboseDone();
    PrintVerbose("Compiling script", nullptr, 0);
    PrintVerboseFailed();
    RuntimeSettings.quiet = 1;
    PrintVerbose("Loading brush %s", "x.png", 1);
    PrintVerboseDone();
    PrintVerboseFailed();
    // Flushes stdout so any buffered text reaches the capture before it is read.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    RuntimeSettings.quiet = quiet;
    EXPECT_EQ(out, "Loading brush logo.png...done\nCompiling scriptfailed\n");
}

}  // namespace
