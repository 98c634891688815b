// The clipboard's kind from the types an owner offers, and the texts of X's encodings read as the
// player's UTF-8. (Compound text needs an X connection: the X server test clipboard_owner reads
// it, and the fuzz target fuzz_clipboard_text feeds it any bytes.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/os_clipboard_internal.h"
#include "platform/os.h"

namespace {

TEST(ClipboardKinds, TheFirstTextOrPictureTypeDecides)
{
    struct Case {
        std::vector<std::string> types;
        int kind;
    };
    const Case cases[] = {
        {{"TARGETS", "TIMESTAMP", "UTF8_STRING"}, OS_CLIP_TEXT},
        {{"TARGETS", "COMPOUND_TEXT"}, OS_CLIP_TEXT},
        {{"TARGETS", "C_STRING"}, OS_CLIP_TEXT},
        {{"TARGETS", "TEXT"}, OS_CLIP_TEXT},
        {{"text/plain;charset=utf-8"}, OS_CLIP_TEXT},
        {{"TARGETS", "image/png", "STRING"}, OS_CLIP_IMAGE},
        {{"TARGETS", "x-special/gnome-copied-files"}, OS_CLIP_UNKNOWN},
        {{"TARGETS", "TIMESTAMP", "MULTIPLE"}, OS_CLIP_EMPTY},
        {{}, OS_CLIP_EMPTY},
    };
    for (const Case &c : cases) {
        std::string list;
        for (const std::string &t : c.types) list += t + " ";
        EXPECT_EQ(ClipboardKindOfTypes(c.types), c.kind) << list;
    }
}

TEST(ClipboardXTexts, EachEncodingReadsAsUtf8UpToTheFirstZero)
{
    struct Case {
        int encoding;
        std::string bytes;
        const char *utf8;
    };
    const Case cases[] = {
        {XTEXT_UTF8, "caf\xc3\xa9", "caf\xc3\xa9"},
        {XTEXT_STRING, "caf\xe9", "caf\xc3\xa9"},
        {XTEXT_STRING, std::string("one\0two", 7), "one"},
        // TEXT and C_STRING: UTF-8 when the whole text is, else every byte one Latin-1 character
        {XTEXT_TEXT, "caf\xc3\xa9", "caf\xc3\xa9"},
        {XTEXT_TEXT, "caf\xe9", "caf\xc3\xa9"},
        {XTEXT_C_STRING, "\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9"},
        {XTEXT_C_STRING, std::string("\xc3\xa9\0\xe9", 4), "\xc3\xa9"},
        {XTEXT_C_STRING, "", ""},
    };
    for (const Case &c : cases) {
        char *utf8 = XTextToUtf8(nullptr, c.encoding, c.bytes.data(), c.bytes.size());
        ASSERT_NE(utf8, nullptr) << XTextEncodingName(c.encoding) << " " << c.bytes;
        EXPECT_STREQ(utf8, c.utf8) << XTextEncodingName(c.encoding) << " " << c.bytes;
        free(utf8);
    }
    // (no connection to convert compound text on, and no such encoding)
    EXPECT_EQ(XTextToUtf8(nullptr, XTEXT_COMPOUND, "a", 1), nullptr);
    EXPECT_EQ(XTextToUtf8(nullptr, XTEXT_ENCODINGS, "a", 1), nullptr);
}

}   // namespace
