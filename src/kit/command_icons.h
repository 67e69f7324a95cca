#pragma once

#include <cstdint>

#include "kit/icons.h"

// Glyphs of the command table (the palette, the menus) beyond those icons.h
// names. The icon font bakes these with the others.
namespace nv::icons {

// The dock toggles' commands, one per side.
inline constexpr char32_t kPanelLeft = kDockLeftClosed;
inline constexpr char32_t kPanelRight = kDockRightClosed;
inline constexpr char32_t kPanelBottom = kDockBottomClosed;

inline constexpr char32_t kCoverage = 0xF1C2;
inline constexpr char32_t kComment = 0xE24C;
inline constexpr char32_t kReindent = 0xE236;
inline constexpr char32_t kStyleGuide = 0xE663;
inline constexpr char32_t kRocket = 0xEB9B;
inline constexpr char32_t kRestore = 0xE8B3;
inline constexpr char32_t kOpenInNew = 0xE89E;
inline constexpr char32_t kLineNumbers = 0xE242;
inline constexpr char32_t kChevronLeft = 0xE5CB;
inline constexpr char32_t kSearchProject = 0xF02F;
inline constexpr char32_t kSwap = 0xE8D4;
inline constexpr char32_t kZoomIn = 0xE8FF;
inline constexpr char32_t kZoomOut = 0xE900;
inline constexpr char32_t kZoomReset = 0xE245;
inline constexpr char32_t kKeyboard = 0xE312;
inline constexpr char32_t kBrackets = 0xEAD1;
inline constexpr char32_t kArrowEast = 0xF1DF;
inline constexpr char32_t kSync = 0xE627;
inline constexpr char32_t kModuleBrowser = 0xE97A;

inline constexpr char32_t kCommandIcons[] = {
    kPanelLeft, kPanelRight, kPanelBottom, kPause, kCoverage, kComment, kReindent, kStyleGuide,
    kRocket, kRestore, kOpenInNew, kLineNumbers, kChevronLeft, kSearchProject, kSwap, kZoomIn,
    kZoomOut, kZoomReset, kKeyboard, kBrackets, kArrowEast, kSync, kModuleBrowser,
};

}  // namespace nv::icons
