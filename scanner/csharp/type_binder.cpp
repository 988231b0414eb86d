/*
 * Binds C# type names the way the compiler looks them up, against a table of the types each
 * workspace project declares. bind_type builds a Binder for one TypeUse. The Binder splits the
 * dotted name and finds what the first segment means, either through the enclosing types, the
 * enclosing namespaces and their directives, or an alias qualifier. It then walks the remaining
 * segments through namespaces. Using directives are turned into Imported targets by resolve_using
 * once per file, and TypeTable::find picks which declaring project the importer sees.
 */
#include "scanner/csharp/type_binder.h"

#include <algorithm>

namespace quillbarrow::scanner::csharp {

namespace {

// An empty left side returns the right alone, so the global namespace joins without a leading dot:
// joined("", "Base") is "Base", joined("A.B", "C") is "A.B.C".
std::string joined(std::string_view left, std::string_view right) {
  if (left.empty()) return std::string(right);
  std::string out;
  out.reserve(left.size() + 1 + right.size());
  out.append(left).append(".").append(right);
  return out;
}

// Drops the last dotted segment: "A.B.C" gives "A.B", and "A" gives an empty view, which the scope
// loops treat as the top of the file.
std::string_view parent_scope(std::string_view dotted) {
  const std::size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : dotted.substr(0, dot);
}

// Where a name's lookup starts: a type, or a namespace to go on in.
struct Start {
  std::optional<BoundType> type;
  std::string namespace_name;
};

class Binder {
 public:
  Binder(const TypeUse& use, const BindingContext& context) : use_(use), context_(context) {}

  // Returns a type only when the name ends on one; a name that stops at a namespace, or leaves the
  // namespaces, binds to nothing.
  std::optional<BoundType> bind() {
    std::vector<std::string_view> segments;
    // The loop runs while at is at most the size, so a final segment with no dot after it is still
    // taken. Any empty segment, as in "", ".A", "A..B" or "A.", makes the name unbindable.
    for (std::size_t at = 0; at <= use_.name.size();) {
      std::size_t dot = use_.name.find('.', at);
      if (dot == std::string::npos) dot = use_.name.size();
      if (dot == at) return std::nullopt;
      segments.push_back(std::string_view(use_.name).substr(at, dot - at));
      at = dot + 1;
    }
    if (segments.empty()) return std::nullopt;
    const bool single = segments.size() == 1;
    // single tells the first-segment search that this segment is also the last, so the Attribute
    // suffix is tried on it and a namespace is not accepted as its meaning.
    std::optional<Start> start = use_.alias.empty() ? first(segments[0], single) : qualified(segments[0], single);
    if (!start) return std::nullopt;
    if (start->type) return start->type;
    std::string current = std::move(start->namespace_name);
    // Each later segment must extend a namespace: for "A.B.C" with A a namespace, "A.B" is tried
    // as a type and then as a namespace, and only "A.B.C" gets the Attribute suffix.
    for (std::size_t i = 1; i < segments.size(); ++i) {
      std::string candidate = joined(current, segments[i]);
      if (std::optional<BoundType> type = find(candidate, i + 1 == segments.size())) return type;
      if (!exists(candidate)) return std::nullopt;
      current = std::move(candidate);
    }
    return std::nullopt;
  }

 private:
  // A type by its whole name; an attribute's last segment also with
  // "Attribute" after it.
  std::optional<BoundType> find(std::string_view name, bool last) const {
    // For an attribute written as [Obsolete], ObsoleteAttribute is tried before Obsolete, and only
    // on the final segment.
    if (use_.attribute && last) {
      if (std::optional<BoundType> type = context_.types.find(std::string(name) + "Attribute", context_.importer)) {
        return type;
      }
    }
    return context_.types.find(name, context_.importer);
  }

  bool exists(std::string_view name) const { return context_.types.owners().exists(name, context_.importer); }

  // What a name's first segment means where it is written.
  std::optional<Start> first(std::string_view name, bool single) const {
    // Types nested in the enclosing types, the innermost first.
    for (std::string_view type = use_.enclosing; type.size() > use_.scope.size(); type = parent_scope(type)) {
      // The walk stops once the prefix is no longer than the namespace: with enclosing
      // "N.Outer.Inner" and scope "N", "N.Outer.Inner.X" and then "N.Outer.X" are tried here,
      // never "N.X".
      if (std::optional<BoundType> found = find(joined(type, name), single)) return Start{found, {}};
    }
    // Each namespace from the innermost out is tried for a member of that name, then through the
    // directives written in it. The empty scope comes last and ends the loop, so global usings are
    // reached only there.
    for (std::string_view scope = use_.scope;; scope = parent_scope(scope)) {
      std::string candidate = joined(scope, name);
      if (std::optional<BoundType> found = find(candidate, single)) return Start{found, {}};
      // A namespace ends a qualified name's search (a simple name is no
      // namespace: the compiler would reject it).
      if (!single && exists(candidate)) return Start{std::nullopt, std::move(candidate)};
      if (std::optional<Start> imported = through_usings(scope, name, single)) return imported;
      if (scope.empty()) break;
    }
    return std::nullopt;
  }

  // The aliases and usings written in the namespace `scope` (at the top:
  // the file's and the project's global ones), then its static usings.
  std::optional<Start> through_usings(std::string_view scope, std::string_view name, bool single) const {
    // Visits the file's non-global directives written in exactly this scope, then, only at the
    // top, the project's global usings; the first visit that returns a Start wins.
    const auto directives = [&](auto&& visit) -> std::optional<Start> {
      for (const Imported& using_directive : context_.usings) {
        if (using_directive.directive->scope == scope && !using_directive.directive->is_global) {
          if (std::optional<Start> found = visit(using_directive)) return found;
        }
      }
      if (!scope.empty()) return std::nullopt;
      for (const Imported& using_directive : context_.global_usings) {
        if (std::optional<Start> found = visit(using_directive)) return found;
      }
      return std::nullopt;
    };
    // Aliases are matched before any import. An alias naming a namespace serves only as the first
    // segment of a qualified name, since a simple name must bind a type.
    std::optional<Start> found = directives([&](const Imported& using_directive) -> std::optional<Start> {
      if (using_directive.directive->alias != name) return std::nullopt;
      const std::string& aliased = using_directive.target;
      if (std::optional<BoundType> type = context_.types.find(aliased, context_.importer)) return Start{type, {}};
      if (single) return std::nullopt;
      return Start{std::nullopt, aliased};
    });
    if (found) return found;
    // Plain usings are tried before static ones, each as target.name; for a static using this
    // finds a type nested in the named type.
    for (const bool statics : {false, true}) {
      found = directives([&](const Imported& using_directive) -> std::optional<Start> {
        const Using& directive = *using_directive.directive;
        if (!directive.alias.empty() || directive.is_static != statics) return std::nullopt;
        if (std::optional<BoundType> type = find(joined(using_directive.target, name), single)) return Start{type, {}};
        return std::nullopt;
      });
      if (found) return found;
    }
    return std::nullopt;
  }

  // A first segment after an alias qualifier: global:: (and an extern
  // alias, whose assembly the scan takes for the workspace's) looks at the
  // top; a using alias names its namespace.
  std::optional<Start> qualified(std::string_view name, bool single) const {
    std::string base;
    // With an alias other than global, the alias directive is searched among the file's directives
    // from the innermost namespace outward. global, or an alias found nowhere, leaves base empty,
    // so the segment is looked up at the top.
    for (std::string_view scope = use_.scope; use_.alias != "global";) {
      const auto alias = std::find_if(context_.usings.begin(), context_.usings.end(), [&](const Imported& directive) {
        return directive.directive->alias == use_.alias && directive.directive->scope == scope;
      });
      if (alias != context_.usings.end()) {
        base = alias->target;
        break;
      }
      if (scope.empty()) break;
      scope = parent_scope(scope);
    }
    std::string candidate = joined(base, name);
    if (std::optional<BoundType> found = find(candidate, single)) return Start{found, {}};
    if (!single && exists(candidate)) return Start{std::nullopt, std::move(candidate)};
    return std::nullopt;
  }

  const TypeUse& use_;
  const BindingContext& context_;
};

}  // namespace

std::string resolve_using(const Using& directive, const NamespaceOwners& owners, std::size_t importer) {
  if (directive.qualified || directive.scope.empty()) return directive.name;
  // A name without a dot is its own first segment, because find gives npos and substr then keeps
  // the whole string.
  const std::string_view first = std::string_view(directive.name).substr(0, directive.name.find('.'));
  std::string candidate;
  for (std::string_view scope = directive.scope; !scope.empty();) {
    candidate.assign(scope).append(".").append(first);
    if (owners.exists(candidate, importer)) return std::string(scope) + "." + directive.name;
    scope = parent_scope(scope);
  }
  return directive.name;
}

std::vector<Imported> imported(const std::vector<Using>& usings, const NamespaceOwners& owners, std::size_t importer) {
  std::vector<Imported> out;
  out.reserve(usings.size());
  // Each Imported points into usings, so that vector must outlive the result and must not
  // reallocate while the result is in use.
  for (const Using& directive : usings) out.push_back(Imported{&directive, resolve_using(directive, owners, importer)});
  return out;
}

void TypeTable::declare(std::string_view name, std::size_t namespace_length, std::size_t project) {
  // Empty names and out-of-range project indices are ignored. A repeated declaration keeps the
  // namespace_length recorded first and adds the project only once, so projects lists each
  // declarer once, in the order first declared.
  if (name.empty() || project >= owners_.project_count()) return;
  auto found = types_.find(name);
  if (found == types_.end()) found = types_.emplace(std::string(name), Declared{namespace_length, {}}).first;
  std::vector<std::uint32_t>& projects = found->second.projects;
  const auto place = static_cast<std::uint32_t>(project);
  if (std::find(projects.begin(), projects.end(), place) == projects.end()) projects.push_back(place);
}

// The importer is chosen whenever it declares the name, wherever it stands in the list; otherwise
// the first listed project it sees is chosen. The returned name views the map key, which std::map
// keeps in place while the entry exists.
std::optional<BoundType> TypeTable::find(std::string_view name, std::size_t importer) const {
  const auto found = types_.find(name);
  if (found == types_.end()) return std::nullopt;
  std::optional<std::uint32_t> chosen;
  for (std::uint32_t project : found->second.projects) {
    if (project == importer) {
      chosen = project;
      break;
    }
    if (!chosen && owners_.sees(importer, project)) chosen = project;
  }
  if (!chosen) return std::nullopt;
  return BoundType{found->first, found->second.namespace_length, *chosen};
}

std::optional<BoundType> bind_type(const TypeUse& use, const BindingContext& context) {
  return Binder(use, context).bind();
}

}  // namespace quillbarrow::scanner::csharp
