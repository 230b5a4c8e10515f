/*
 * Checks that parseKeyScript turns each script in a table into exactly the expected keystrokes,
 * byte for byte.
 */
#include "testing/headless.h"

#include <vector>

#include "support/harness.h"

namespace {

TEST(KeyScriptTest, Notation) {
    struct Case { const char* script; std::vector<KeyStroke> strokes; };
    // Cursor, function and Alt keys are two bytes, 0 first; square brackets join several keys into
    // one stroke, "{{" and "[[" give the bracket itself, and an unknown name stays as typed
    // characters.
    const Case cases[] = {
        {"ab", {{'a'}, {'b'}}},
        {"{Enter}{Esc}{Bksp}{Tab}", {{13}, {27}, {8}, {9}}},
        {"{Left}{F10}{Del}", {{0, 75}, {0, 68}, {0, 83}}},
        {"{Alt-C}{Alt-x}{Ctrl-A}{Ctrl-b}", {{0, 46}, {0, 45}, {1}, {2}}},
        {"{#200}{#0}", {{200}, {0}}},
        {"[ab{Up}]c", {{'a', 'b', 0, 72}, {'c'}}},
        {"{{[[", {{'{'}, {'['}}},
        {"{Nope}", {{'{'}, {'N'}, {'o'}, {'p'}, {'e'}, {'}'}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseKeyScript(c.script), c.strokes) << c.script;
}

}  // namespace
