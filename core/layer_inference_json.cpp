/*
 * Writes a layer suggestion as one JSON object whose first key, status, names the case; the other
 * members depend on that case, and each list is written through the record descriptor of its
 * element type.
 */
#include "core/layer_inference_json.h"

namespace quillbarrow::codec {

void RecordDesc<core::layer_inference::LayerSuggestionResult>::write(
    Writer& writer, const core::layer_inference::LayerSuggestionResult& result) {
  writer.begin_object();
  writer.key("status");
  if (const auto* reason = result.insufficient()) {
    writer.text("insufficient_structure");
    writer.key("reason");
    writer.text(reason->reason);
  } else {
    // A result that is not insufficient holds a Suggested, so this pointer is not null.
    const auto& suggested = *result.suggested();
    writer.text("suggested");
    writer.key("layers");
    write_value(writer, suggested.layers);
    writer.key("rules");
    write_value(writer, suggested.rules);
    writer.key("packages");
    write_value(writer, suggested.packages);
    writer.key("cycles");
    write_value(writer, suggested.cycles);
    writer.key("replaces_existing_layers");
    writer.boolean(suggested.replaces_existing_layers);
  }
  writer.end_object();
}

}  // namespace quillbarrow::codec
