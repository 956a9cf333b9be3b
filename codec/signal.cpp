#include "codec/signal.h"

std::vector<float> audio_to_signal(const AudioSegment&) { throw SignalError("audio_to_signal: not built yet"); }
std::vector<float> centrer_signal(std::span<const float>) { throw SignalError("not built yet"); }
std::vector<double> centrer_signal(std::span<const double>) { throw SignalError("not built yet"); }
std::vector<float> normaliser_signal(std::span<const float>) { throw SignalError("not built yet"); }
std::vector<double> normaliser_signal(std::span<const double>) { throw SignalError("not built yet"); }
void centrer_signal_inplace(std::span<float>) { throw SignalError("not built yet"); }
void normaliser_signal_inplace(std::span<float>) { throw SignalError("not built yet"); }
void normaliser_signal_inplace(std::span<double>) { throw SignalError("not built yet"); }
AudioSegment signal_to_audio(std::span<const double>, int) { throw SignalError("not built yet"); }
