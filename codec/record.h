#pragma once
// Record descriptors and the typed walk over them. A record is made readable
// and writable by one specialisation:
//
//   template <> struct codec::RecordDesc<Layer> {
//     static constexpr std::string_view name = "Layer";
//     static constexpr auto fields = std::tuple{
//         codec::field<&Layer::name>("name", codec::Presence::Required, codec::Write::Always),
//         codec::field<&Layer::description>("description", codec::Presence::Optional,
//                                           codec::Write::WhenPresent),
//         codec::field<&Layer::workspace_paths>("workspace_paths", codec::Presence::Default,
//                                               codec::Write::WhenNonEmpty)};
//   };
//
// Value types: std::string, bool, std::int32_t, std::int64_t, std::uint32_t,
// std::uint64_t, std::vector<T>, std::map<std::string, T> (a repeated key's
// later entry wins), std::optional<T>, records, nlohmann::json (include
// <nlohmann/json.hpp> where such a field is declared), list types marked by
// IsListType<T>, and any type with a ValueCodec<T> specialisation (static
// write(Writer&, const T&) and, when it is read, static
// support::Status read(Reader&, T&)).
//
// A record whose text form the descriptor cannot express adds its own
//   static void write(Writer&, const T&);
//   static support::Status read(Reader&, T&);
// to its RecordDesc (either or both); write_record_fields and
// read_record_fields remain available to such hand-written code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/reader.h"
#include "codec/writer.h"
#include "support/result.h"

namespace quillbarrow::codec {

// What a missing key means on read.
enum class Presence : std::uint8_t {
  Required,  // "missing field `k`"
  Default,   // the member keeps its default (empty list, empty map, false)
  Optional,  // absent (the member is a std::optional); null reads as absent
};

// When a field is written.
enum class Write : std::uint8_t {
  Always,        // an absent optional is written as null
  WhenPresent,   // an absent optional is left out
  WhenNonEmpty,  // left out when absent, an empty text/list/map, false or 0
};

// The order in which records write their fields.
enum class KeyOrder : std::uint8_t {
  // The descriptor's order: a document written straight from its records.
  Declared,
  // Ascending byte order of the keys, at every depth: the order a generic
  // value (nlohmann::json) keeps, so the text equals that of to_json_value's
  // value without building it. Hand-written record writers and ValueCodecs
  // keep their own order.
  Bytes,
};

template <typename T>
struct RecordDesc;  // specialised per record

template <typename T>
struct ValueCodec;  // specialised per custom value type (enums and the like)

// A list type other than std::vector opts in to being written as the array
// of its elements (begin() to end()) by specialising this as true_type;
// reading it takes a ValueCodec with read().
template <typename T>
struct IsListType : std::false_type {};

namespace detail {

template <typename M>
struct MemberTraits;
template <typename C, typename V>
struct MemberTraits<V C::*> {
  using Class = C;
  using Value = V;
};

}  // namespace detail

template <auto Member>
struct Field {
  using Class = typename detail::MemberTraits<decltype(Member)>::Class;
  using Value = typename detail::MemberTraits<decltype(Member)>::Value;
  static constexpr auto member = Member;

  std::string_view key;
  Presence presence;
  Write write;
};

template <auto Member>
constexpr Field<Member> field(std::string_view key, Presence presence, Write write) {
  return Field<Member>{key, presence, write};
}

// ---------------------------------------------------------------------------
// Type classification.

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsTextMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
concept Described = requires { RecordDesc<T>::fields; };
template <typename T>
concept HasValueWrite = requires(Writer& w, const T& v) { ValueCodec<T>::write(w, v); };
template <typename T>
concept HasValueRead = requires(Reader& r, T& v) {
  { ValueCodec<T>::read(r, v) } -> std::same_as<support::Status>;
};
template <typename T>
concept HasCustomRecordWrite = requires(Writer& w, const T& v) { RecordDesc<T>::write(w, v); };
template <typename T>
concept HasCustomRecordRead = requires(Reader& r, T& v) {
  { RecordDesc<T>::read(r, v) } -> std::same_as<support::Status>;
};
template <typename T>
concept IsJsonValue = std::is_same_v<T, nlohmann::json>;

template <typename T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else return "u8";
}

template <typename T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cv_t<decltype(RecordDesc<T>::fields)>>;
}

// Field positions in the order `Order` writes them.
template <typename T, KeyOrder Order>
constexpr std::array<std::size_t, field_count<T>()> field_order() {
  constexpr std::size_t n = field_count<T>();
  std::array<std::size_t, n> order{};
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  if constexpr (Order == KeyOrder::Bytes && n > 1) {
    const std::array<std::string_view, n> keys =
        std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, RecordDesc<T>::fields);
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = i; j > 0 && keys[order[j]] < keys[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

template <typename T>
constexpr RecordInfo record_info() {
  return RecordInfo{RecordDesc<T>::name, field_count<T>()};
}

// Calls fn(field) for the field at a run-time index.
template <typename T, typename Fn, std::size_t... Is>
bool visit_field_at(std::size_t index, Fn&& fn, std::index_sequence<Is...>) {
  return ((index == Is ? (fn(std::get<Is>(RecordDesc<T>::fields)), true) : false) || ...);
}
template <typename T, typename Fn>
bool visit_field_at(std::size_t index, Fn&& fn) {
  return visit_field_at<T>(index, std::forward<Fn>(fn), std::make_index_sequence<field_count<T>()>{});
}

template <typename T, std::size_t... Is>
std::size_t field_index(std::string_view key, std::index_sequence<Is...>) {
  std::size_t found = sizeof...(Is);
  (void)((std::get<Is>(RecordDesc<T>::fields).key == key ? (found = Is, true) : false) || ...);
  return found;
}

template <typename V>
bool is_empty_value(const V& value) {
  if constexpr (IsOptional<V>::value) {
    return !value.has_value() || is_empty_value(*value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return !value;
  } else if constexpr (std::is_integral_v<V>) {
    return value == 0;
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Writing.

template <KeyOrder Order = KeyOrder::Declared, typename T>
void write_value(Writer& writer, const T& value);

namespace detail {

template <KeyOrder Order, typename T, typename F>
void write_field(Writer& writer, const T& record, const F& f) {
  const auto& member = record.*(F::member);
  using V = std::remove_cvref_t<decltype(member)>;
  if (f.write == Write::WhenNonEmpty && is_empty_value(member)) return;
  if constexpr (IsOptional<V>::value) {
    if (f.write == Write::WhenPresent && !member.has_value()) return;
  }
  writer.key(f.key);
  write_value<Order>(writer, member);
}

}  // namespace detail

// Writes the descriptor's fields, by their write rules, into an open object.
template <KeyOrder Order = KeyOrder::Declared, typename T>
void write_record_fields(Writer& writer, const T& record) {
  static constexpr auto order = detail::field_order<T, Order>();
  [&]<std::size_t... Is>(std::index_sequence<Is...>) {
    (detail::write_field<Order>(writer, record, std::get<order[Is]>(RecordDesc<T>::fields)), ...);
  }(std::make_index_sequence<detail::field_count<T>()>{});
}

template <KeyOrder Order, typename T>
void write_value(Writer& writer, const T& value) {
  if constexpr (detail::HasValueWrite<T>) {
    ValueCodec<T>::write(writer, value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    writer.text(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    writer.integer(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    writer.unsigned_integer(static_cast<std::uint64_t>(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value.has_value()) {
      write_value<Order>(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (detail::IsVector<T>::value || IsListType<T>::value) {
    writer.begin_array();
    for (const auto& element : value) write_value<Order>(writer, element);
    writer.end_array();
  } else if constexpr (detail::IsTextMap<T>::value) {
    writer.begin_object();
    for (const auto& [k, v] : value) {
      writer.key(k);
      write_value<Order>(writer, v);
    }
    writer.end_object();
  } else if constexpr (detail::IsJsonValue<T>) {
    writer.value(value);
  } else if constexpr (detail::HasCustomRecordWrite<T>) {
    RecordDesc<T>::write(writer, value);
  } else if constexpr (detail::Described<T>) {
    writer.begin_object();
    write_record_fields<Order>(writer, value);
    writer.end_object();
  } else {
    static_assert(sizeof(T) == 0, "no codec for this type: add a RecordDesc or ValueCodec specialisation");
  }
}

// ---------------------------------------------------------------------------
// Reading.

template <typename T>
support::Status read_value(Reader& reader, T& out);

namespace detail {

template <typename T>
support::Status read_field(Reader& reader, T& record, std::size_t index) {
  support::Status status;
  visit_field_at<T>(index, [&](const auto& f) {
    status = read_value(reader, record.*(std::remove_cvref_t<decltype(f)>::member));
  });
  return status;
}

template <typename T>
bool field_required(std::size_t index) {
  bool required = false;
  visit_field_at<T>(index, [&](const auto& f) { required = f.presence == Presence::Required; });
  return required;
}

template <typename T>
std::string_view field_key(std::size_t index) {
  std::string_view key;
  visit_field_at<T>(index, [&](const auto& f) { key = f.key; });
  return key;
}

}  // namespace detail

// Reads a record by its descriptor, in map or array form.
template <typename T>
support::Status read_record_fields(Reader& reader, T& record) {
  constexpr std::size_t n = detail::field_count<T>();
  constexpr RecordInfo info = detail::record_info<T>();
  support::Result<RecordForm> form = reader.begin_record(info);
  if (!form) return form.take_error();

  if (*form == RecordForm::Map) {
    bool seen[n > 0 ? n : 1] = {};
    std::string key;
    for (;;) {
      support::Result<bool> more = reader.next_field(key);
      if (!more) return more.take_error();
      if (!*more) break;
      const std::size_t index = detail::field_index<T>(key, std::make_index_sequence<n>{});
      if (index == n) {
        if (support::Status s = reader.skip(); !s) return s;
        continue;
      }
      if (seen[index]) return reader.duplicate_field(key);
      seen[index] = true;
      if (support::Status s = detail::read_field(reader, record, index); !s) return s;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && detail::field_required<T>(i)) return reader.missing_field(detail::field_key<T>(i));
    }
    reader.end();
    return {};
  }

  for (std::size_t i = 0; i < n; ++i) {
    support::Result<bool> more = reader.next_element();
    if (!more) return more.take_error();
    if (!*more) {
      for (std::size_t j = i; j < n; ++j) {
        if (detail::field_required<T>(j)) return reader.invalid_length(j, info);
      }
      reader.end();
      return {};
    }
    if (support::Status s = detail::read_field(reader, record, i); !s) return s;
  }
  support::Result<bool> more = reader.next_element();
  if (!more) return more.take_error();
  if (*more) return reader.trailing_element();
  reader.end();
  return {};
}

template <typename T>
support::Status read_value(Reader& reader, T& out) {
  if constexpr (detail::HasValueRead<T>) {
    return ValueCodec<T>::read(reader, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return reader.read_text(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return reader.read_bool(out);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    std::int64_t v = 0;
    support::Status s = reader.read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                           detail::integer_name<T>());
    if (s) out = static_cast<T>(v);
    return s;
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t v = 0;
    support::Status s = reader.read_unsigned(v, std::numeric_limits<T>::max(), detail::integer_name<T>());
    if (s) out = static_cast<T>(v);
    return s;
  } else if constexpr (detail::IsOptional<T>::value) {
    support::Result<bool> is_null = reader.read_null();
    if (!is_null) return is_null.take_error();
    if (*is_null) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (support::Status s = read_value(reader, inner); !s) return s;
    out = std::move(inner);
    return {};
  } else if constexpr (detail::IsVector<T>::value) {
    if (support::Status s = reader.begin_list(); !s) return s;
    out.clear();
    for (;;) {
      support::Result<bool> more = reader.next_element();
      if (!more) return more.take_error();
      if (!*more) break;
      typename T::value_type element{};
      if (support::Status s = read_value(reader, element); !s) return s;
      out.push_back(std::move(element));
    }
    reader.end();
    return {};
  } else if constexpr (detail::IsTextMap<T>::value) {
    if (support::Status s = reader.begin_map(); !s) return s;
    out.clear();
    std::string key;
    for (;;) {
      support::Result<bool> more = reader.next_entry(key);
      if (!more) return more.take_error();
      if (!*more) break;
      typename T::mapped_type value{};
      if (support::Status s = read_value(reader, value); !s) return s;
      out.insert_or_assign(key, std::move(value));
    }
    reader.end();
    return {};
  } else if constexpr (detail::IsJsonValue<T>) {
    return reader.read_any(out);
  } else if constexpr (detail::HasCustomRecordRead<T>) {
    return RecordDesc<T>::read(reader, out);
  } else if constexpr (detail::Described<T>) {
    return read_record_fields(reader, out);
  } else {
    static_assert(sizeof(T) == 0, "no codec for this type: add a RecordDesc or ValueCodec specialisation");
  }
}

}  // namespace quillbarrow::codec
