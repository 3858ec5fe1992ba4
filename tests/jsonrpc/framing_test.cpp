#include "jsonrpc/framing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::jsonrpc {
namespace {

using Bodies = std::vector<std::string>;

Bodies feed_all(FrameDecoder& decoder, const std::vector<std::string>& pieces) {
  Bodies bodies;
  for (const auto& piece : pieces) {
    auto some = decoder.feed(piece);
    EXPECT_TRUE(some) << piece;
    if (!some) return bodies;
    bodies.insert(bodies.end(), some->begin(), some->end());
  }
  return bodies;
}

TEST(FrameDecoder, EverySplitOfTheStreamYieldsTheSameWholeMessages) {
  const Bodies sent{R"({"id":1,"method":"a"})", R"({"id":2,"result":"é"})", "[]"};
  for (const auto framing : {Framing::newline, Framing::content_length}) {
    std::string stream;
    for (const auto& body : sent) stream += encode_frame(framing, body);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      FrameDecoder decoder(framing);
      EXPECT_EQ(feed_all(decoder, {stream.substr(0, cut), stream.substr(cut)}), sent) << cut;
    }
    FrameDecoder byte_by_byte(framing);
    std::vector<std::string> bytes;
    for (const char byte : stream) bytes.emplace_back(1, byte);
    EXPECT_EQ(feed_all(byte_by_byte, bytes), sent);
  }
}

TEST(FrameDecoder, LinesLoseTheirCarriageReturnAndBlankLinesCarryNothing) {
  FrameDecoder decoder(Framing::newline);
  EXPECT_EQ(decoder.feed("{\"a\":1}\r\n\n  \r\n{\"b\":2}\n{\"c\""), (Bodies{R"({"a":1})", R"({"b":2})"}));
  EXPECT_EQ(decoder.feed(":3}\n"), Bodies{R"({"c":3})"});
}

TEST(FrameDecoder, ContentLengthIsReadStrictly) {
  struct Case {
    std::string headers;
    std::optional<FrameFault> fault;
  };
  const std::vector<Case> cases{
      {"Content-Length: 8", std::nullopt},
      {"Content-Length:+8  ", std::nullopt},
      {"Content-Type: x\r\nContent-Length: 8\r\nContent-Length: 99", std::nullopt},
      {"content-length: 8", FrameFault::invalid_length},
      {"Content-Type: x", FrameFault::invalid_length},
      {"Content-Length: -8", FrameFault::invalid_length},
      {"Content-Length: 8 8", FrameFault::invalid_length},
      {"Content-Length: 0x08", FrameFault::invalid_length},
      {"Content-Length: 99999999999999999999999", FrameFault::invalid_length},
      {"Content-Length: 8\xFF", FrameFault::headers_not_utf8},
  };
  for (const auto& [headers, fault] : cases) {
    FrameDecoder decoder(Framing::content_length);
    auto bodies = decoder.feed(headers + "\r\n\r\n" + R"({"id":1})");
    if (fault) {
      ASSERT_FALSE(bodies) << headers;
      EXPECT_EQ(bodies.error().fault, *fault) << headers;
    } else {
      EXPECT_EQ(bodies, Bodies{R"({"id":1})"}) << headers;
    }
  }
}

// As agent programs write headers: the name in any case, the last value
// counting (one that does not read clears it), "\n" line ends, 0 refused.
TEST(FrameDecoder, LenientHeadersTakeTheLastValueInAnyCase) {
  struct Case {
    std::string headers;
    std::optional<FrameFault> fault;
  };
  const std::vector<Case> cases{
      {"content-length: 8\r\n\r\n", std::nullopt},
      {"CONTENT-LENGTH: x\r\nContent-Length: +8\r\n\n", std::nullopt},
      {"Content-Length: 99\nX-Other: 1\nContent-length:  8 \n\n", std::nullopt},
      {"Content-Length: 8\r\nContent-Length: -1\r\n\r\n", FrameFault::invalid_length},
      {"Content-Length: 18446744073709551616\r\n\r\n", FrameFault::invalid_length},
      {"Content-Length: 0\r\n\r\n", FrameFault::invalid_length},
      {"X: 1\r\n\r\n", FrameFault::invalid_length},
      {"\r\n", FrameFault::invalid_length},
      {std::string(lenient_header_block_limit, 'X') + ": 1\r\n\r\n", FrameFault::too_large},
  };
  for (const auto& [headers, fault] : cases) {
    FrameDecoder decoder(Framing::content_length, default_message_limit, HeaderReading::lenient);
    auto bodies = decoder.feed(headers + R"({"id":1})");
    if (fault) {
      ASSERT_FALSE(bodies) << headers;
      EXPECT_EQ(bodies.error().fault, *fault) << headers;
    } else {
      EXPECT_EQ(bodies, Bodies{R"({"id":1})"}) << headers;
    }
  }
}

TEST(FrameDecoder, NothingPastTheLimitIsHeldAndAFaultEndsTheStream) {
  constexpr std::size_t limit = 16;
  const std::string at_limit(limit, 'x');
  struct Case {
    Framing framing;
    std::string bytes;
    bool fits;
  };
  const std::vector<Case> cases{
      {Framing::newline, at_limit + "\r\n", true},
      {Framing::newline, at_limit + "x\n", false},
      // Refused before its line feed comes.
      {Framing::newline, at_limit + "xx", false},
      {Framing::content_length, "Content-Length: 16\r\n\r\n", true},
      // Refused before its body comes.
      {Framing::content_length, "Content-Length: 17\r\n\r\n", false},
      {Framing::content_length, std::string(header_block_limit + 8, 'h'), false},
  };
  for (const auto& [framing, bytes, fits] : cases) {
    FrameDecoder decoder(framing, limit);
    auto fed = decoder.feed(bytes);
    EXPECT_EQ(fed.has_value(), fits) << bytes.substr(0, 40);
    if (fits) continue;
    EXPECT_EQ(fed.error().fault, FrameFault::too_large);
    // The stream stays ended, whatever comes after.
    EXPECT_FALSE(decoder.feed(encode_frame(framing, "{}")));
  }
}

TEST(FrameEncoding, EachFramingWrapsTheBodyAsItsDecoderReadsIt) {
  EXPECT_EQ(encode_frame(Framing::newline, R"({"a":1})"), "{\"a\":1}\n");
  EXPECT_EQ(encode_frame(Framing::content_length, "é"), "Content-Length: 2\r\n\r\né");
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
