/*
 * Exposes an opened input file as a duration scan by forwarding every call to it; the file is held
 * by reference and must outlive the scan.
 */
#pragma once
// The duration scan over an opened input file.

#include "engine/U_DurationScan.h"
#include "input/U_av_inputs.h"

namespace vidoria {

class TInputDurationScan : public IDurationScan {
 public:
  explicit TInputDurationScan(TAv_input_file& file) : file_(file) {}
  const std::filesystem::path& FileName() const override { return file_.FileName(); }
  int64_t Scan(const TProgress& progress) override { return file_.ScanDuration(progress); }
  void Stop() override { file_.StopScan(); }
  bool Complete() const override { return file_.ScanComplete(); }

 private:
  TAv_input_file& file_;
};

}  // namespace vidoria
