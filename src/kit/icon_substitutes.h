#pragma once

#include "kit/command_icons.h"
#include "kit/icons.h"

// Code points of the command table and the dock toggles that the packaged
// icon font lacks, each drawn as a glyph the font has. Shared code points
// partly differ in meaning between icon sets, so the substitutes were chosen
// by their look.
namespace nv::icons {

constexpr char32_t substitute(char32_t c) {
    switch (c) {
        case 0xF704: return kPanelRight;
        case 0xF705: return kPanelRight;
        case 0xF716: return kPanelLeft;
        case 0xF717: return kPanelLeft;
        case 0xF729: return kPanelBottom;
        case 0xF72A: return kPanelBottom;
        case 0xF8B6: return kProblemError;
        case 0xF0BE: return kCheckSyntax;
        case 0xF866: return kLambda;
        case 0xEF7A: return kSearchPanel;
        case 0xF6FE: return kStepper;
        case 0xF053: return kRefresh;
        case 0xF6FF: return 0xE15A;  // step over: a forward arrow
        case 0xF700: return 0xE5D8;  // step out: an upward arrow
        default: return c;
    }
}

}  // namespace nv::icons
