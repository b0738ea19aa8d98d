// The QTC_SIM_* variables drive a real program built on the simulation.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Output holds stdout and stderr merged; status is the exit code, or -1 if the probe could not be
// started or did not exit normally.
struct ProbeRun {
  std::string output;
  int status;
};

// Runs the probe with exactly the given QTC_SIM_* settings, the rest of the
// environment as it is.
ProbeRun run_probe(const std::string& settings) {
  // env -u removes every QTC_SIM_* variable first, so values in the test's own environment cannot
  // leak in; SIM_PROBE_PATH is a string literal joined at compile time.
  const std::string command = std::string("env -u QTC_SIM_DEVICES -u QTC_SIM_DRIVER -u QTC_SIM_NVML ") +
                              "-u QTC_SIM_NVML_READING -u QTC_SIM_FAULTS " + settings + " " SIM_PROBE_PATH + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProbeRun run{"", -1};
  if (!pipe) return run;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(SimEnvironment, DefaultIsOneSmallAmpereDeviceWithDriverAndNvml) {
  const ProbeRun run = run_probe("");
  EXPECT_EQ(run.status, 0);
  // With nothing set: one 8.6 device with 2 multiprocessors, the driver and NVML both present, and
  // a default reading.
  EXPECT_EQ(run.output, "count 1\ndevice 0 8.6 2\ndriver yes\nnvml yes\nreading 120000 200000 1800\nmalloc 0 0 0\n");
}

TEST(SimEnvironment, EveryVariableIsHonoured) {
  // Faults use FUNCTION@N=CODE: here the second cudaMalloc fails with 2, so the probe's malloc
  // line reads 0 2 0.
  const ProbeRun run = run_probe(
      "QTC_SIM_DEVICES=8.6:2,8.9:2,12.0:4 QTC_SIM_DRIVER=0 QTC_SIM_NVML_READING=95000,150000,1410 "
      "QTC_SIM_FAULTS=cudaMalloc@2=2");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "count 3\ndevice 0 8.6 2\ndevice 1 8.9 2\ndevice 2 12.0 4\ndriver no\nnvml yes\n"
            "reading 95000 150000 1410\nmalloc 0 2 0\n");
  const ProbeRun without_nvml = run_probe("QTC_SIM_NVML=0");
  EXPECT_NE(without_nvml.output.find("nvml no\n"), std::string::npos) << without_nvml.output;
}

TEST(SimEnvironment, EmptyDeviceListMeansNoDevice) {
  const ProbeRun run = run_probe("QTC_SIM_DEVICES=");
  // The probe exits 1, printing the count failure with its code and text.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "count failed 100 no CUDA-capable device is detected\n");
}

TEST(SimEnvironment, MalformedValueIsAClearErrorAtStartUp) {
  // A non-numeric call number is rejected at start-up, and the probe's first call then fails with
  // an initialization error.
  const ProbeRun run = run_probe("QTC_SIM_FAULTS=cudaMalloc@x=2");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "error: simulated GPU configuration: QTC_SIM_FAULTS: invalid fault \"cudaMalloc@x=2\" "
            "(expected FUNCTION@N=CODE)\ncount failed 3 initialization error\n");
}

}  // namespace
