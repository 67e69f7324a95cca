/*
 * Decides whether a path is ignored by git's rules, and finds the repository and the user-wide
 * excludes file those rules depend on. Ignore text is parsed into a list of globs with flags, kept
 * in file order. Matching walks that list from the end, so the last rule that fits decides, and
 * hands each glob to a recursive wildcard matcher. The repository search climbs from a folder to
 * the nearest one with a usable .git entry; its shared directory then supplies the last of the
 * configuration files consulted for the excludes path. Files that can't be read count as having no
 * rules or settings.
 */
#include "workspace/ignore.h"

#include <cctype>
#include <cstdlib>

#include "platform/dir.h"
#include "platform/fs.h"

namespace nv {

namespace {

// Two kinds of failure besides a plain mismatch keep the recursion short. After nomatch a star may
// take one more character; abort_all means that no longer star can help, as when the text has run
// out; abort_to_starstar means a single star met a slash, so just an enclosing "**" may go on.
enum class Wild { match, nomatch, abort_all, abort_to_starstar };

using uchar = unsigned char;

// `known` separates a character outside the class from a class name that doesn't exist, which
// makes the whole pattern fail. The unsigned type matters: the <cctype> functions are undefined
// for negative values.
bool class_member(std::string_view cls, uchar c, bool& known) {
    known = true;
    if (cls == "alnum") return std::isalnum(c);
    if (cls == "alpha") return std::isalpha(c);
    if (cls == "blank") return c == ' ' || c == '\t';
    if (cls == "cntrl") return std::iscntrl(c);
    if (cls == "digit") return std::isdigit(c);
    if (cls == "graph") return std::isgraph(c);
    if (cls == "lower") return std::islower(c);
    if (cls == "print") return std::isprint(c);
    if (cls == "punct") return std::ispunct(c);
    if (cls == "space") return std::isspace(c);
    if (cls == "upper") return std::isupper(c);
    if (cls == "xdigit") return std::isxdigit(c);
    known = false;
    return false;
}

// Follows git's wildmatch (pathname mode) step for step, so that the
// results agree with git itself on the odd corners too.
Wild dowild(std::string_view pat, std::size_t p, std::string_view text, std::size_t t) {
    // Reading past either end gives 0, so the look-aheads below need no bounds check of their own.
    auto pc = [&](std::size_t i) -> uchar { return i < pat.size() ? uchar(pat[i]) : 0; };
    auto tc = [&](std::size_t i) -> uchar { return i < text.size() ? uchar(text[i]) : 0; };
    for (; p < pat.size(); ++p, ++t) {
        uchar p_ch = pc(p);
        uchar t_ch = tc(t);
        // Pattern is left but no text: a star alone can still match, by taking nothing.
        if (t >= text.size() && p_ch != '*') return Wild::abort_all;
        switch (p_ch) {
            case '\\':
                p_ch = pc(++p);
                if (t_ch != p_ch) return Wild::nomatch;
                break;
            case '?':
                if (t_ch == '/') return Wild::nomatch;
                break;
            case '*': {
                bool match_slash = false;
                if (pc(++p) == '*') {
                    // p is at the second star, so p - 2 is the character before the first; p < 2
                    // means the stars open the pattern. "**" crosses slashes only as a whole path
                    // component, so "a**b" behaves like "a*b".
                    bool after_slash = p < 2 || pat[p - 2] == '/';
                    while (pc(++p) == '*') {}
                    if (after_slash &&
                        (p >= pat.size() || pc(p) == '/' || (pc(p) == '\\' && pc(p + 1) == '/'))) {
                        if (pc(p) == '/' && dowild(pat, p + 1, text, t) == Wild::match) return Wild::match;
                        match_slash = true;
                    }
                }
                if (p >= pat.size()) {
                    if (!match_slash && text.find('/', t) != std::string_view::npos)
                        return Wild::abort_to_starstar;
                    return Wild::match;
                }
                if (!match_slash && pc(p) == '/') {
                    std::size_t slash = text.find('/', t);
                    if (slash == std::string_view::npos) return Wild::abort_all;
                    t = slash;
                    break;  // both '/' are consumed by the loop step
                }
                // Tries the rest of the pattern at each position, giving the star one more
                // character each time. "*.c" on "a.b.c" fails at 0, 1 and 2 and matches at 3. The
                // loop is left by return alone, so control can't fall into the next case.
                for (;; ++t) {
                    if (t >= text.size()) return Wild::abort_all;
                    Wild r = dowild(pat, p, text, t);
                    if (r != Wild::nomatch) {
                        // A match or an abort goes straight up, which spares outer stars useless
                        // retries. "**" alone carries on after abort_to_starstar, since it may
                        // cross the slash that stopped an inner star.
                        if (!match_slash || r != Wild::abort_to_starstar) return r;
                    } else if (!match_slash && tc(t) == '/') {
                        return Wild::abort_to_starstar;
                    }
                }
            }
            case '[': {
                p_ch = pc(++p);
                if (p_ch == '^') p_ch = '!';
                bool negated = p_ch == '!';
                if (negated) p_ch = pc(++p);
                uchar prev_ch = 0;
                bool matched = false;
                // The first member is handled before the closing bracket is looked for, so "[]a]"
                // holds ']' and 'a'.
                do {
                    if (p >= pat.size()) return Wild::abort_all;
                    if (p_ch == '\\') {
                        p_ch = pc(++p);
                        if (p >= pat.size()) return Wild::abort_all;
                        if (t_ch == p_ch) matched = true;
                    } else if (p_ch == '-' && prev_ch && p + 1 < pat.size() && pc(p + 1) != ']') {
                        p_ch = pc(++p);
                        if (p_ch == '\\') {
                            p_ch = pc(++p);
                            if (p >= pat.size()) return Wild::abort_all;
                        }
                        if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
                        // Zero becomes prev_ch, so a range's end can't start another range: in
                        // "[a-c-e]" the second '-' is an ordinary member.
                        p_ch = 0;
                    } else if (p_ch == '[' && pc(p + 1) == ':') {
                        std::size_t s = p + 2;
                        std::size_t e = s;
                        while (e < pat.size() && pat[e] != ']') ++e;
                        if (e >= pat.size()) return Wild::abort_all;
                        if (e < s + 1 || pat[e - 1] != ':') {
                            // No ":]": the '[' is an ordinary member.
                            if (t_ch == '[') matched = true;
                        } else {
                            bool known = false;
                            // For "[[:digit:]]" s is 3 and e is 9, so the name is the 5 characters
                            // from 3. p then rests on the inner ']' and the step below moves to
                            // the outer one.
                            if (class_member(pat.substr(s, e - 1 - s), t_ch, known)) matched = true;
                            if (!known) return Wild::abort_all;
                            p = e;
                            p_ch = 0;
                        }
                    } else if (t_ch == p_ch) {
                        matched = true;
                    }
                    prev_ch = p_ch;
                    p_ch = pc(++p);
                } while (p_ch != ']' || p >= pat.size());
                // A slash is refused even by a negated set, so "[!a]" can't cross into another
                // component.
                if (matched == negated || t_ch == '/') return Wild::nomatch;
                break;
            }
            default:
                if (t_ch != p_ch) return Wild::nomatch;
                break;
        }
    }
    // Leftover text is a plain mismatch, so an enclosing star can still take more.
    return t < text.size() ? Wild::nomatch : Wild::match;
}

// Removes unescaped trailing spaces, as git does.
std::string_view trim_trailing_spaces(std::string_view s) {
    // Start of the current run of unescaped spaces; any other character resets it. A backslash
    // skips the character after it, so of two spaces following a backslash the first stays and the
    // second is cut.
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ') {
            if (cut == std::string_view::npos) cut = i;
            continue;
        }
        if (s[i] == '\\') {
            ++i;
            if (i >= s.size()) return s;
        }
        cut = std::string_view::npos;
    }
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

}  // namespace

IgnoreRules IgnoreRules::parse(std::string_view text) {
    IgnoreRules out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Tested before trimming and at the first character only. A name that starts with '#' or
        // '!' is written with a backslash, which the matcher resolves.
        if (line.empty() || line.front() == '#') continue;
        line = trim_trailing_spaces(line);
        Rule r;
        if (line.starts_with('!')) {
            r.negated = true;
            line.remove_prefix(1);
        }
        // The closing slash goes before the anchoring test, so "build/" still matches at any
        // depth.
        if (line.ends_with('/')) {
            r.dir_only = true;
            line.remove_suffix(1);
        }
        // Catches lines of spaces as well as a bare "!" or "/".
        if (line.empty()) continue;
        // Tested while a leading slash is still there: "/build" becomes the anchored glob "build",
        // compared with the whole relative path.
        r.anchored = line.find('/') != std::string_view::npos;
        if (line.starts_with('/')) line.remove_prefix(1);
        r.glob = std::string(line);
        out.rules_.push_back(std::move(r));
    }
    return out;
}

// Expects a path without a leading slash, as the globs have lost theirs. With "*.log" followed by
// "!keep.log", "keep.log" meets the second rule first and is kept. A "build/" rule gives none for
// "build/x.o", so the folder has to be asked about itself.
IgnoreMatch IgnoreRules::match(std::string_view rel_path, bool is_dir) const {
    std::size_t slash = rel_path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        if (ignore::glob_match(it->glob, it->anchored ? rel_path : base))
            return it->negated ? IgnoreMatch::keep : IgnoreMatch::ignore;
    }
    return IgnoreMatch::none;
}

}  // namespace nv

namespace nv::ignore {

using platform::join;

namespace {

std::string resolve(const std::string& base, std::string_view p) {
    if (p.starts_with('/')) return std::string(p);
    return join(base, p);
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(uchar(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(uchar(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(uchar(c)));
    return out;
}

// A value as git reads it: quotes removed, escapes decoded, comments cut.
std::string config_value(std::string_view v) {
    std::string out;
    bool quoted = false;
    // Spaces are held back until another character follows, which drops those at the end or before
    // a comment: "a  b  # x" gives "a  b". Held tabs come out as spaces.
    std::size_t pending_space = 0;
    std::size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    for (; i < v.size(); ++i) {
        char c = v[i];
        if (!quoted && (c == '#' || c == ';')) break;
        if (!quoted && (c == ' ' || c == '\t')) {
            ++pending_space;
            continue;
        }
        if (pending_space && !out.empty()) out.append(pending_space, ' ');
        pending_space = 0;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < v.size()) {
            // Taking the next character here keeps an escaped quote from toggling `quoted`.
            // Escapes other than n, t and b give the character itself.
            char n = v[++i];
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'b' ? '\b' : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Last value of core.excludesFile in one configuration file.
std::optional<std::string> excludes_from_config(const std::string& path) {
    auto text = platform::read_regular_file(path, 1 << 20);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    bool in_core = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        std::string l = trim(line);
        std::string_view s = l;
        if (s.starts_with('[')) {
            std::size_t close = s.find(']');
            if (close == std::string_view::npos) continue;
            std::string section = trim(s.substr(1, close - 1));
            // A subsection such as [core "x"] keeps its quoted part in the name and so doesn't
            // count as core.
            in_core = lower(section) == "core";
            // A setting may follow the header on its own line, so the remainder is still examined.
            s = s.substr(close + 1);
            while (!s.empty() && std::isspace(uchar(s.front()))) s.remove_prefix(1);
        }
        if (!in_core || s.empty() || s.front() == '#' || s.front() == ';') continue;
        std::size_t eq = s.find('=');
        std::string key = lower(trim(s.substr(0, eq)));
        if (key != "excludesfile" || eq == std::string_view::npos) continue;
        // Later lines overwrite earlier ones, and an empty value counts as found.
        found = config_value(s.substr(eq + 1));
    }
    return found;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string read_pointer_file(const std::string& path) {
    auto text = platform::read_regular_file(path, 1 << 16);
    if (!text) return {};
    std::string t = trim(*text);
    return t;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    return dowild(pattern, 0, text, 0) == Wild::match;
}

std::optional<GitTree> git_tree_at(const std::string& folder) {
    std::string dot_git = join(folder, ".git");
    GitTree tree{folder, {}, {}};
    switch (platform::entry_type(dot_git)) {
        case platform::EntryType::dir:
            // A .git folder without HEAD is no repository, so the search can go on upwards.
            if (platform::entry_type(join(dot_git, "HEAD")) == platform::EntryType::unknown) return std::nullopt;
            tree.git_dir = dot_git;
            break;
        // Linked worktrees and submodules have a .git file reading "gitdir: <path>"; a relative
        // path starts from the folder that holds it.
        case platform::EntryType::file: {
            std::string t = read_pointer_file(dot_git);
            if (!t.starts_with("gitdir:")) return std::nullopt;
            tree.git_dir = resolve(folder, trim(std::string_view(t).substr(7)));
            break;
        }
        default:
            return std::nullopt;
    }
    // A linked worktree names its shared directory in "commondir", relative to its own git
    // directory. Without that file the two are the same.
    std::string common = read_pointer_file(join(tree.git_dir, "commondir"));
    tree.common_dir = common.empty() ? tree.git_dir : resolve(tree.git_dir, common);
    return tree;
}

std::optional<GitTree> find_git_tree(const std::string& folder) {
    std::string dir = folder;
    while (!dir.empty()) {
        if (auto t = git_tree_at(dir)) return t;
        std::string up = platform::parent_path(dir);
        // Stops at the root, should its parent be the root itself.
        if (up == dir) break;
        dir = up;
    }
    return std::nullopt;
}

std::string global_excludes_path(const GitTree* tree) {
    std::optional<std::string> value;
    // Each file that sets the value replaces the earlier one, so the calls must run from weakest
    // to strongest: system, user, repository.
    auto take = [&](const std::string& path) {
        if (path.empty()) return;
        if (auto v = excludes_from_config(path)) value = v;
    };
    if (env("GIT_CONFIG_NOSYSTEM").empty()) {
        std::string sys = env("GIT_CONFIG_SYSTEM");
        take(sys.empty() ? "/etc/gitconfig" : sys);
    }
    std::string home = env("HOME");
    std::string xdg = env("XDG_CONFIG_HOME");
    // Asks getenv directly because set-but-empty differs from unset: an empty value still replaces
    // both user files, and so none is read.
    if (const char* g = std::getenv("GIT_CONFIG_GLOBAL")) {
        take(g);
    } else {
        if (!xdg.empty()) take(xdg + "/git/config");
        else if (!home.empty()) take(home + "/.config/git/config");
        if (!home.empty()) take(home + "/.gitconfig");
    }
    if (tree) take(join(tree->common_dir, "config"));
    // An empty setting falls through to the default location. For "~/x", substr(1) keeps the
    // slash, giving the home path followed by "/x".
    if (value && !value->empty()) {
        if (value->starts_with("~/") && !home.empty()) return home + value->substr(1);
        return *value;
    }
    if (!xdg.empty()) return xdg + "/git/ignore";
    if (!home.empty()) return home + "/.config/git/ignore";
    return {};
}

// An empty path or unreadable file gives an empty rule set, whose match returns none for any path.
IgnoreRules load_rules(const std::string& path) {
    if (path.empty()) return {};
    auto text = platform::read_regular_file(path, 16u << 20);
    if (!text) return {};
    return IgnoreRules::parse(*text);
}

}  // namespace nv::ignore
