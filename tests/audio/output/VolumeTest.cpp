/*
 * Checks how fades and level settings change the packed output volume. The fixture starts each
 * test at full volume and records volume writes through an observer, so fades are judged by the
 * count, order and values of their writes. Tests that set levels directly read them back instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/output/SoundOutput.h"
#include "audio/output/VolumeChangeUnit.h"

namespace yoxa {
namespace {

// Left takes the low 16 bits and right the high 16: Volume(7, 200) is 0x00C80007.
uint32_t Volume(uint32_t left, uint32_t right) { return left | (right << 16); }

class MasterVolumeTest : public testing::Test {
 protected:
  void SetUp() override {
    SetOutputVolume(0xFFFFFFFFu);
    SetVolumeWriteObserver([this](uint32_t volume) { Writes.push_back(volume); });
  }
  void TearDown() override {
    // The observer captures the fixture, so it must not outlive it.
    SetVolumeWriteObserver(nullptr);
    SetOutputVolume(0xFFFFFFFFu);
  }
  std::vector<uint32_t> Writes;
};

TEST_F(MasterVolumeTest, FadeOutWritesEveryStepFromFullToSilence) {
  FadeVolume(400, 1, Volume(65535, 65535));
  ASSERT_EQ(Writes.size(), 401u);
  EXPECT_EQ(Writes.front(), Volume(65535, 65535));
  EXPECT_EQ(Writes.back(), 0u);
  for (size_t i = 1; i < Writes.size(); ++i) EXPECT_LE(Writes[i] & 0xFFFF, Writes[i - 1] & 0xFFFF);
  EXPECT_EQ(GetDeviceVolume(), 0u);
}

TEST_F(MasterVolumeTest, FadeInSilencesBothChannelsFirstAndEndsAtTheVolume) {
  FadeVolume(400, 3, Volume(65535, 65535));
  ASSERT_EQ(Writes.size(), 2u + 401u);
  // Only the left half is checked: the channels are silenced one after the other, so the right may
  // still be loud here.
  EXPECT_EQ(Writes[0] & 0xFFFF, 0u);
  EXPECT_EQ(Writes[1], 0u);
  EXPECT_EQ(Writes.back(), Volume(65535, 65535));
}

TEST_F(MasterVolumeTest, AFadeOfNoPaceWritesOnlyItsEndVolume) {
  FadeVolume(400, 1, Volume(65535, 65535), 0);
  EXPECT_EQ(Writes, std::vector<uint32_t>{0u});
  Writes.clear();
  FadeVolume(400, 3, Volume(50000, 40000), 0);
  ASSERT_EQ(Writes.size(), 3u);  // both channels silenced, then the volume
  EXPECT_EQ(Writes[1], 0u);
  EXPECT_EQ(Writes.back(), Volume(50000, 40000));
  EXPECT_EQ(GetDeviceVolume(), Volume(50000, 40000));
}

TEST_F(MasterVolumeTest, UnknownFadeKindAndZeroStepsBehaveAsTheEngineExpects) {
  FadeVolume(10, 7, Volume(100, 100));
  EXPECT_TRUE(Writes.empty());
  // The unknown kind wrote nothing, so the count starts from zero; 0 steps give 401 writes, as 400
  // steps do.
  FadeVolume(0, 2, Volume(100, 100));
  EXPECT_EQ(Writes.size(), 401u);
}

TEST_F(MasterVolumeTest, MasterVolumeKeepsTheProportionOfTheChannels) {
  SetOutputVolume(Volume(20000, 10000));
  EXPECT_EQ(InitMasterVolume(), 20000u);
  SetMasterVolume(40000);
  EXPECT_EQ(GetLeftVolume(), 40000u);
  // The exact proportion, 10000 * 40000 / 20000, is 20000; the expected result is one lower.
  EXPECT_EQ(GetRightVolume(), 19999u);
}

TEST_F(MasterVolumeTest, BothChannelsSilentStartAtFortyThousand) {
  SetOutputVolume(0);
  EXPECT_EQ(InitMasterVolume(), 40000u);
  EXPECT_EQ(GetLeftVolume(), 40000u);
  EXPECT_EQ(GetRightVolume(), 40000u);
}

TEST_F(MasterVolumeTest, ChannelWritesReplaceOneChannel) {
  SetChannelVolumes(100, 200);
  SetLeftVolume(7);
  EXPECT_EQ(GetDeviceVolume(), Volume(7, 200));
  SetRightVolume(9);
  EXPECT_EQ(GetDeviceVolume(), Volume(7, 9));
}

}  // namespace
}  // namespace yoxa
