/*
 * Walks a folder tree depth first, reporting each folder before its contents and leaving out what
 * the ignore files exclude. Walk first loads the rules of the folders above the root into a
 * Matcher, then folder() recurses, pushing one Level on entry and popping it on exit. The
 * Matcher's stack therefore runs from the outermost folder to the one being read, and ignored()
 * searches it from the inside out. A false from the visitor unwinds the whole recursion.
 */
#include "workspace/walker.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/fs.h"
#include "workspace/ignore.h"

namespace nv::workspace {

namespace {

using platform::EntryType;

using platform::join;

// The ignore files of one folder.
struct Level {
    std::string dir;       // absolute folder, no trailing slash (except "/")
    IgnoreRules dot_ignore;
    IgnoreRules gitignore;  // empty outside a work tree
    // Set on the top folder of a work tree: its exclude and global rules.
    // Levels above it contribute no git rules to paths below it.
    std::shared_ptr<const IgnoreRules> exclude;
    std::shared_ptr<const IgnoreRules> global;
};

// A stack of rule levels, outermost first. Each push needs its pop once the folder is done, or its
// rules would stay on the stack for later siblings.
class Matcher {
public:
    explicit Matcher(bool global) : global_(global) {}

    void push(const std::string& dir, bool in_git, const std::optional<GitTree>& top) {
        Level l;
        l.dir = dir;
        l.dot_ignore = ignore::load_rules(join(dir, ".ignore"));
        if (top) {
            // Set even when the exclude file gives no rules, because ignored() takes a non-null
            // pointer as the mark of a work tree's top.
            l.exclude = std::make_shared<IgnoreRules>(ignore::load_rules(join(top->common_dir, "info/exclude")));
            if (global_)
                l.global = std::make_shared<IgnoreRules>(ignore::load_rules(ignore::global_excludes_path(&*top)));
        }
        if (in_git || top) l.gitignore = ignore::load_rules(join(dir, ".gitignore"));
        levels_.push_back(std::move(l));
    }
    void pop() { levels_.pop_back(); }

    bool ignored(const std::string& path, bool is_dir) const {
        // Turns false once the search has passed the top of the innermost work tree. From there
        // outwards only .ignore rules count.
        bool git = true;
        for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
            std::string_view rel = relative(it->dir, path);
            if (rel.empty()) continue;
            IgnoreMatch m = it->dot_ignore.match(rel, is_dir);
            if (m == IgnoreMatch::none && git) m = it->gitignore.match(rel, is_dir);
            // The innermost level with an opinion decides, and a keep ends the search just as an
            // ignore does. Within one level .ignore beats .gitignore.
            if (m != IgnoreMatch::none) return m == IgnoreMatch::ignore;
            if (git && it->exclude) {
                // The top of the work tree: its exclude files come after
                // every .gitignore inside it.
                m = it->exclude->match(rel, is_dir);
                if (m == IgnoreMatch::none && it->global) m = it->global->match(rel, is_dir);
                if (m != IgnoreMatch::none) return m == IgnoreMatch::ignore;
                git = false;
            }
        }
        return false;
    }

private:
    static std::string_view relative(const std::string& dir, std::string_view path) {
        if (dir == "/") return path.size() > 1 ? path.substr(1) : std::string_view{};
        // The slash test stops a mere name prefix from matching: for "/a/b", the path "/a/b/c"
        // gives "c" but "/a/bcd" gives an empty view.
        if (path.size() <= dir.size() + 1 || !path.starts_with(dir) || path[dir.size()] != '/') return {};
        return path.substr(dir.size() + 1);
    }

    bool global_;
    std::vector<Level> levels_;
};

class Walk {
public:
    Walk(const WalkOptions& o, const std::function<bool(const WalkItem&)>& v) : opt_(o), visit_(v), m_(o.git_global_excludes) {}

    void run(const std::string& root) {
        if (platform::entry_type(root) != EntryType::dir) return;
        // The ignore files of the folders above the root apply to what lies
        // below it; the git ones only up to the top of the work tree.
        std::optional<GitTree> tree = ignore::find_git_tree(root);
        std::vector<std::string> chain;
        for (std::string d = root;;) {
            chain.push_back(d);
            std::string up = platform::parent_path(d);
            if (up.empty() || up == d) break;
            d = up;
        }
        std::reverse(chain.begin(), chain.end());
        bool in_git = false;
        // Stops short of the root, whose own level is pushed by folder(); including it here would
        // load its rules twice.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            bool top = tree && chain[i] == tree->top;
            in_git = in_git || top;
            m_.push(chain[i], in_git, top ? tree : std::nullopt);
        }
        bool root_top = tree && tree->top == root;
        in_git = in_git || root_top;
        WalkItem item{root, 0, EntryType::dir};
        // The root is put to the filter and the visitor but not to the ignore rules. A refusal
        // from either ends the walk here.
        if (opt_.filter && !opt_.filter(item)) return;
        if (!visit_(item)) return;
        folder(root, 0, in_git, root_top ? tree : std::nullopt);
    }

private:
    // Returns false once the visitor asked to stop.
    bool folder(const std::string& dir, unsigned depth, bool in_git, std::optional<GitTree> top) {
        if (opt_.max_depth && depth >= *opt_.max_depth) return true;
        auto items = platform::read_dir(dir);
        // An unreadable folder is passed over and the walk goes on. Both early returns come before
        // the push, so they leave no level behind.
        if (!items) return true;
        // Byte order among siblings makes the visiting order repeatable. A folder's contents
        // follow it directly, so "a/x" comes before "a.txt".
        std::sort(items->begin(), items->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        m_.push(dir, in_git, top);
        bool go_on = true;
        for (const auto& it : *items) {
            if (opt_.skip_hidden && it.name.starts_with('.')) continue;
            WalkItem item{join(dir, it.name), depth + 1, it.type};
            bool is_dir = it.type == EntryType::dir;
            // Skipping a folder here or at the filter also skips everything below it, so a keep
            // rule deeper inside cannot bring a file back.
            if (m_.ignored(item.path, is_dir)) continue;
            if (opt_.filter && !opt_.filter(item)) continue;
            if (!visit_(item)) {
                go_on = false;
                break;
            }
            if (is_dir) {
                // A nested work tree brings its own exclude rules and cuts off the outer tree's
                // git rules for paths inside it.
                std::optional<GitTree> nested = ignore::git_tree_at(item.path);
                if (!folder(item.path, depth + 1, in_git || nested.has_value(), nested)) {
                    go_on = false;
                    break;
                }
            }
        }
        // Reached after a break too, so the stack is balanced even when the visitor stops the
        // walk.
        m_.pop();
        return go_on;
    }

    // Options and visitor are held by reference and must outlive the Walk; walk() ensures this by
    // using a temporary within one statement.
    const WalkOptions& opt_;
    const std::function<bool(const WalkItem&)>& visit_;
    Matcher m_;
};

}  // namespace

void walk(const std::string& root, const WalkOptions& options,
          const std::function<bool(const WalkItem&)>& visit) {
    Walk(options, visit).run(root);
}

}  // namespace nv::workspace
