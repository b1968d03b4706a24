// Number text: the real prefix parser and the text conversions to real, integers and booleans.
#include <string>

#include "runtime/ref_string.h"
#include "runtime/string_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    double real = 0;
    runtime::parse_real_prefix(text.c_str(), &real);
    String_ToReal(text.c_str(), &real);
    int32_t i32 = 0;
    String_ToInt32(text.c_str(), &i32);
    int64_t i64 = 0;
    String_ToInt64(text.c_str(), &i64);
    bool flag = false;
    String_ToBool(text.c_str(), &flag);
    return 0;
}
