#include "storage/engine/compressed_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::storage {
namespace {

TEST(CompressedText, GivesBackWhatItPackedAndRefusesWhatItDidNot) {
  std::string large;
  for (int i = 0; i < 5000; ++i) large += "{\"kind\":\"assistant-delta\",\"text\":\"line " + std::to_string(i) + "\"},";
  for (const std::string& text : {std::string(), std::string("x"), std::string("a\0b", 3), large}) {
    const std::string frame = compress_text(text);
    EXPECT_EQ(decompress_text(frame, text.size()), text) << text.size();
    EXPECT_LT(frame.size(), text.size() / 4 + 64);
  }
  const std::string frame = compress_text(large);
  EXPECT_EQ(decompress_text(frame, large.size() - 1), std::nullopt);  // more than asked for
  EXPECT_EQ(decompress_text(frame.substr(0, frame.size() / 2), large.size()), std::nullopt);
  EXPECT_EQ(decompress_text("short", 100), std::nullopt);
  std::string wrong_size = frame;
  wrong_size[0] = static_cast<char>(wrong_size[0] ^ 1);
  EXPECT_EQ(decompress_text(wrong_size, large.size() + 2), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::storage
