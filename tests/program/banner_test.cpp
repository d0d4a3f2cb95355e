// The banner as the built program holds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(BannerTest, TheSubtitleIsNotStoredAsPlainText) {
  // The fourth box line is kept scrambled in the program, so the plain words are not in its image.
  FILE* program = std::fopen(RIZE_PROGRAM, "rb");
  ASSERT_NE(program, nullptr);
  std::string image;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, program)) > 0;) image.append(buffer, got);
  std::fclose(program);
  EXPECT_THAT(image, testing::HasSubstr("Voltaris"));
  EXPECT_THAT(image, testing::Not(testing::HasSubstr("Battery Test Graphs")));
}

}  // namespace
