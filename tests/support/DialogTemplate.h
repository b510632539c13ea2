// Reads a classic in-memory dialog template, so that tests can compare what
// the resource set holds with what the dialogs need.
#ifndef KV_TESTS_DIALOGTEMPLATE_H
#define KV_TESTS_DIALOGTEMPLATE_H

#include <cstdint>
#include <string>
#include <vector>

namespace KvTest {

struct DialogRect {
    int x = 0, y = 0, cx = 0, cy = 0;
    bool intersects(const DialogRect& o) const
    {
        return x < o.x + o.cx && o.x < x + cx && y < o.y + o.cy && o.y < y + cy;
    }
    bool inside(int width, int height) const { return x >= 0 && y >= 0 && x + cx <= width && y + cy <= height; }
};

struct DialogControl {
    std::uint32_t style = 0;
    DialogRect rect;
    int id = 0;  // 16-bit id, sign-extended: unnamed statics are -1
    std::u16string className;  // "Button", "Edit", "Static", "ComboBox", ... or the name given
    std::u16string text;
};

struct DialogTemplateInfo {
    bool valid = false;
    std::uint32_t style = 0;
    int width = 0, height = 0;
    std::u16string caption;
    int pointSize = 0;
    std::u16string font;
    std::vector<DialogControl> controls;
};

// size: bytes available from data on; a template that does not fit is invalid.
DialogTemplateInfo parseDialogTemplate(const void* data, std::size_t size);

}  // namespace KvTest

#endif
