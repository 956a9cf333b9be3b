#include "codec/container.h"

const std::map<std::string, int, std::less<>>& compression_map() {
  static const std::map<std::string, int, std::less<>> map = [] {
    std::map<std::string, int, std::less<>> m;
    for (std::size_t i = 0; i < compression_types.size(); ++i) m.emplace(std::string(compression_types[i]), int(i));
    return m;
  }();
  return map;
}
bool is_perceptual_method(std::string_view) { throw VoqFormatError("not built yet"); }
void write_voq_header(QIODevice&, std::int64_t, std::int64_t, std::span<const std::int64_t>, std::string_view,
                      std::string_view) {
  throw VoqFormatError("not built yet");
}
HeaderInfo read_voq_header(QIODevice&) { throw VoqFormatError("not built yet"); }
