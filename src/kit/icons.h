#pragma once

#include <cstdint>

// Code points of the icons the program draws: Material Symbols, in its
// private-use range. The embedded icon fonts are cut down to the code points
// the sources draw (scripts/make-icon-fonts); a test fails when a source
// draws one that the fonts lack.
namespace nv::icons {

inline constexpr char32_t kMenu = 0xE5D2;
inline constexpr char32_t kClose = 0xE5CD;
inline constexpr char32_t kPlay = 0xE037;
inline constexpr char32_t kStop = 0xE047;
// The success and error notices' glyphs.
inline constexpr char32_t kCheckCircle = 0xF0BE;
inline constexpr char32_t kError = 0xF8B6;
inline constexpr char32_t kInfo = 0xE88E;
inline constexpr char32_t kWarning = 0xE002;
inline constexpr char32_t kFolder = 0xE2C7;
inline constexpr char32_t kFolderOpen = 0xE2C8;
inline constexpr char32_t kFile = 0xE873;
inline constexpr char32_t kSearch = 0xE8B6;
inline constexpr char32_t kSettings = 0xE8B8;
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kSave = 0xE161;
inline constexpr char32_t kCode = 0xE86F;
inline constexpr char32_t kBug = 0xE868;
inline constexpr char32_t kDropDown = 0xE5C5;
inline constexpr char32_t kChevronRight = 0xE5CC;
inline constexpr char32_t kExpandMore = 0xE5CF;
inline constexpr char32_t kRefresh = 0xE5D5;
inline constexpr char32_t kCopy = 0xE14D;
inline constexpr char32_t kDelete = 0xE872;
inline constexpr char32_t kHistory = 0xE889;
inline constexpr char32_t kNoteAdd = 0xE89C;
inline constexpr char32_t kFileOpen = 0xEAF3;
inline constexpr char32_t kCommandKey = 0xEAE7;
inline constexpr char32_t kDoneAll = 0xE877;
inline constexpr char32_t kCheck = 0xE876;
// The search field's glyph (the embedded font's magnifier).
inline constexpr char32_t kSearchField = kSearch;
inline constexpr char32_t kMatchCase = 0xE262;
inline constexpr char32_t kWholeWord = 0xE94B;
inline constexpr char32_t kRegex = 0xEAD3;
inline constexpr char32_t kPrevious = 0xE5D8;
inline constexpr char32_t kNext = 0xE5DB;
// Completion rows: a word of the document, a word of the language.
inline constexpr char32_t kLocalWord = 0xEAD3;
inline constexpr char32_t kServerWord = 0xF866;
inline constexpr char32_t kTerminal = 0xEB8E;
// The dock toggles of the title bar, by the dock's state: while it is open
// the "close" picture (the panel side drawn), while shut the "open" one.
inline constexpr char32_t kDockLeftOpen = 0xF717;      // left_panel_close
inline constexpr char32_t kDockRightOpen = 0xF705;     // right_panel_close
inline constexpr char32_t kDockBottomOpen = 0xF72A;    // bottom_panel_close
inline constexpr char32_t kDockLeftClosed = 0xF716;    // left_panel_open
inline constexpr char32_t kDockRightClosed = 0xF704;   // right_panel_open
inline constexpr char32_t kDockBottomClosed = 0xF729;  // bottom_panel_open
// Command table glyphs.
inline constexpr char32_t kNextProblem = 0xF8B6;
inline constexpr char32_t kCheckSyntax = 0xF0BE;
inline constexpr char32_t kLambda = 0xF866;
inline constexpr char32_t kGoToFile = 0xEF7A;
// Title bar, project tabs and What's New.
inline constexpr char32_t kWhatsNew = 0xE65F;
inline constexpr char32_t kTeaching = 0xE80C;

// The dock panels' own buttons use the title bar's toggles above.
inline constexpr char32_t kDockRightClose = kDockRightClosed;
inline constexpr char32_t kDockLeftClose = kDockLeftClosed;
inline constexpr char32_t kDockBottom = kDockBottomClosed;  // opens the bottom panel
inline constexpr char32_t kDockBottomClose = kDockBottomClosed;
inline constexpr char32_t kProblemError = 0xF8B6;
inline constexpr char32_t kProblemsNone = 0xF0BE;
inline constexpr char32_t kFunction = 0xF866;
inline constexpr char32_t kSearchPanel = 0xEF7A;
inline constexpr char32_t kStepper = 0xF6FE;
inline constexpr char32_t kPackage = 0xF569;           // package_2
inline constexpr char32_t kModuleForm = 0xF720;        // deployed_code
inline constexpr char32_t kStructure = 0xE4FD;
// Problem kinds and panel tabs.
inline constexpr char32_t kProblemWarning = 0xF083;
inline constexpr char32_t kProblemFailedTest = 0xE888;
inline constexpr char32_t kOutline = 0xE8DE;
inline constexpr char32_t kTests = 0xEA4B;
inline constexpr char32_t kMacros = 0xE663;
inline constexpr char32_t kVisualizer = 0xE97A;
inline constexpr char32_t kDocs = 0xEA19;
inline constexpr char32_t kProfiler = 0xE9E4;
inline constexpr char32_t kModules = 0xE9F4;
inline constexpr char32_t kLog = 0xE26C;
inline constexpr char32_t kEmptyPanel = 0xE871;
inline constexpr char32_t kClearAll = 0xF0FF;
inline constexpr char32_t kCollapseAll = 0xE5D6;
inline constexpr char32_t kNewFolder = 0xE2CC;
inline constexpr char32_t kMoreVert = 0xE5D4;
inline constexpr char32_t kRestartUpdate = 0xF053;
// The Interactions panel and its report boxes.
inline constexpr char32_t kTestsPassed = 0xF0BE;
inline constexpr char32_t kMemoryWarning = 0xF083;
inline constexpr char32_t kBreak = 0xEF71;
inline constexpr char32_t kSend = kPrevious;           // U+E5D8, the upward arrow
inline constexpr char32_t kUpdate = 0xF090;
// The Choose Language dialog: a teachpack row, and the stepper hint.
inline constexpr char32_t kTeachpack = 0xE87B;
inline constexpr char32_t kStepperHint = kStepper;
inline constexpr char32_t kPalette = 0xE40A;
// The Debugger toolbar.
inline constexpr char32_t kContinue = kPlay;
inline constexpr char32_t kPause = 0xE034;
inline constexpr char32_t kStepOver = 0xF6FF;
inline constexpr char32_t kStepInto = 0xF701;
inline constexpr char32_t kStepOut = 0xF700;
// A passed test in the gutter.
inline constexpr char32_t kTestPassed = 0xE668;
// The Stepper's first and last step.
inline constexpr char32_t kFirstPage = 0xE5DC;
inline constexpr char32_t kLastPage = 0xE5DD;
// The Visualizer's toolbar: record again, fit the diagram, jump to the
// caret's line.
inline constexpr char32_t kReplay = 0xE042;
inline constexpr char32_t kFitScreen = 0xF1CE;
inline constexpr char32_t kJumpToLine = 0xE55C;
// The palette's go-to-line row.
inline constexpr char32_t kGoToLine = 0xE242;

// The icons above, for baking only the glyphs in use (a code point may be
// listed more than once).
inline constexpr char32_t kAll[] = {
    kMenu,   kClose,     kPlay, kStop,    kCheckCircle, kError,    kInfo,          kWarning,
    kFolder, kFolderOpen, kFile, kSearch, kSettings,    kAdd,      kSave,          kCode,
    kBug,    kDropDown,  kChevronRight, kExpandMore, kRefresh, kCopy, kDelete, kHistory,
    kNoteAdd, kFileOpen, kCommandKey, kDoneAll, kCheck, kMatchCase, kWholeWord, kRegex, kPrevious, kNext,
    kServerWord, kTerminal, kDockLeftOpen, kDockRightOpen, kDockBottomOpen, kDockLeftClosed, kDockRightClosed,
    kDockBottomClosed, kNextProblem, kCheckSyntax, kLambda, kGoToFile, kWhatsNew, kTeaching,
    kProblemError, kProblemsNone, kFunction, kSearchPanel, kStepper, kPackage, kModuleForm, kStructure,
    kProblemWarning, kProblemFailedTest, kOutline, kTests, kMacros,
    kVisualizer, kDocs, kProfiler, kModules, kLog, kEmptyPanel, kClearAll, kCollapseAll, kNewFolder,
    kMoreVert, kRestartUpdate, kTestsPassed, kMemoryWarning, kBreak, kUpdate, kTeachpack, kPalette,
    kPause, kStepOver, kStepInto, kStepOut, kTestPassed,
    kFirstPage, kLastPage,
    kReplay, kFitScreen, kJumpToLine,
    kGoToLine,
};

}  // namespace nv::icons
