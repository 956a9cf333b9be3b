#include "codec/audiosegment.h"

AudioSegment::AudioSegment(std::vector<std::uint8_t> data, int frame_rate, int sample_width, int channels)
    : data_(std::move(data)), frame_rate_(frame_rate), sample_width_(sample_width), channels_(channels) {}
AudioSegment AudioSegment::from_file(const QString&) { throw AudioSegmentError("not built yet"); }
std::size_t AudioSegment::frame_count() const { return 0; }
std::vector<std::int32_t> AudioSegment::get_array_of_samples() const { throw AudioSegmentError("not built yet"); }
std::int32_t AudioSegment::sample(std::size_t) const { throw AudioSegmentError("not built yet"); }
std::int64_t AudioSegment::length_ms() const { return 0; }
void AudioSegment::export_file(const QString&, const std::string&) const { throw AudioSegmentError("not built yet"); }
