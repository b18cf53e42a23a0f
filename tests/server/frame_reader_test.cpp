// SPDX-License-Identifier: MIT
// The frame cutter and the request split on their own, arrival by arrival.
#include "server/frame_reader.h"

#include <gtest/gtest.h>

using server::FrameReader;
using server::SplitRequest;

namespace {

// framesPerArrival has one entry per arrival, with an empty list where nothing is complete yet.
// blocked means that the pending bytes do not begin with a start byte, so no later frame can be
// cut.
struct CutCase {
    const char *name;
    QList<QByteArray> arrivals;
    QList<QList<QByteArray>> framesPerArrival; // frames served after each arrival
    QByteArray pending;                        // left over at the end
    bool blocked;
};

// Drains the reader before compacting it once, as is to be done after an arrival. An unfinished
// frame has to survive the compacting.
QList<QByteArray> serve(FrameReader &reader)
{
    QList<QByteArray> frames;
    QByteArray text;
    while (reader.next(&text))
        frames.append(text);
    reader.compact();
    return frames;
}

class FrameCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(FrameCutTest, ServesEveryCompleteFrameInOrder)
{
    const CutCase &c = GetParam();
    ASSERT_EQ(c.arrivals.size(), c.framesPerArrival.size());
    // One reader lives through all arrivals of a case, because the unfinished frame and the skip
    // of a trailing byte carry over from one arrival to the next.
    FrameReader reader;
    for (int i = 0; i < c.arrivals.size(); ++i) {
        reader.append(c.arrivals.at(i));
        EXPECT_EQ(serve(reader), c.framesPerArrival.at(i)) << "after arrival " << i;
    }
    EXPECT_EQ(reader.pendingBytes(), c.pending);
    EXPECT_EQ(reader.blocked(), c.blocked);
}

// After a frame one byte is dropped unless it is a start byte, even if it comes in a later
// arrival. With "\r\n" the "\r" is dropped, the "\n" then stands where a start byte must be, and
// the reader blocks with the next frame still pending. No byte is dropped before the first frame,
// so leading garbage blocks at once.
const CutCase kCutCases[] = {
    {"one_frame", {"\x02login:3.1=a\x03"}, {{"login:3.1=a"}}, "", false},
    {"split_across_arrivals", {"\x02log", "in:3.1", "=a\x03"}, {{}, {}, {"login:3.1=a"}}, "", false},
    {"several_frames_one_write",
     {"\x02"
      "a\x03x\x02"
      "b\x03y\x02"
      "c\x03"},
     {{"a", "b", "c"}},
     "",
     false},
    {"back_to_back",
     {"\x02"
      "a\x03\x02"
      "b\x03"},
     {{"a", "b"}},
     "",
     false},
    {"trailer_byte_alone",
     {"\x02"
      "a\x03",
      "x",
      "\x02"
      "b\x03"},
     {{"a"}, {}, {"b"}},
     "",
     false},
    {"trailer_is_next_frame",
     {"\x02"
      "a\x03",
      "\x02"
      "b\x03"},
     {{"a"}, {"b"}},
     "",
     false},
    {"trailer_then_frame_same_arrival",
     {"\x02"
      "a\x03",
      "z\x02"
      "b\x03"},
     {{"a"}, {"b"}},
     "",
     false},
    {"start_byte_inside_frame",
     {"\x02"
      "a\x02"
      "b\x03"},
     {{"a\x02"
       "b"}},
     "",
     false},
    {"empty_frame", {QByteArray("\x02\x03", 2)}, {{""}}, "", false},
    {"frame_then_crlf",
     {"\x02"
      "a\x03\r\n\x02"
      "b\x03"},
     {{"a"}},
     "\n\x02"
     "b\x03",
     true},
    {"frame_then_crlf_next_arrival",
     {"\x02"
      "a\x03",
      "\r\n"},
     {{"a"}, {}},
     "\n",
     true},
    {"leading_garbage",
     {"x\x02"
      "a\x03"},
     {{}},
     "x\x02"
     "a\x03",
     true},
    {"unfinished_frame",
     {"\x02"
      "abc"},
     {{}},
     "\x02"
     "abc",
     false},
    {"empty_arrival_keeps_skip",
     {"\x02"
      "a\x03",
      "",
      "x\x02"
      "b\x03"},
     {{"a"}, {}, {"b"}},
     "",
     false},
    {"end_byte_alone", {"\x03"}, {{}}, "\x03", true},
    {"frame_split_at_end_byte",
     {"\x02"
      "abc",
      "\x03",
      "\x02"
      "d\x03"},
     {{}, {"abc"}, {"d"}},
     "",
     false},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrameCutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameCut, ManySmallArrivalsOfOneLargeFrame)
{
    FrameReader reader;
    reader.append("\x02");
    for (int i = 0; i < 10000; ++i) {
        reader.append("x");
        // Serving after each single byte checks that the 10000 compactings neither lose nor
        // release part of the open frame.
        EXPECT_TRUE(serve(reader).isEmpty());
    }
    reader.append("\x03");
    const auto frames = serve(reader);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first(), QByteArray(10000, 'x'));
    EXPECT_TRUE(reader.empty());
}

struct SplitCase {
    QByteArray text, verb, arguments;
};

TEST(SplitRequest, VerbIsEverythingBeforeTheFirstEqualsSign)
{
    // Later equals signs belong to the arguments. Without any, the verb is empty and the whole
    // text lands in the arguments, so a bare "register:3.1" names no command.
    const SplitCase cases[] = {
        {"login:3.1=abc", "login:3.1", "abc"},
        {"login:3.1=a=b", "login:3.1", "a=b"},
        {"hello=", "hello", ""},
        {"register:3.1", "", "register:3.1"},
        {"=x", "", "x"},
        {"", "", ""},
        {"a\x02"
         "b=c",
         "a\x02"
         "b",
         "c"},
    };
    for (const SplitCase &c : cases) {
        const auto r = SplitRequest(c.text);
        EXPECT_EQ(r.verb, c.verb) << c.text.constData();
        EXPECT_EQ(r.arguments, c.arguments) << c.text.constData();
    }
}

TEST(MakeFrame, WrapsTheTextAndAddsNothingAfter)
{
    // No trailing byte is added. The literal is split because the "e" of "error" is a hex digit
    // and would join the escape before it.
    EXPECT_EQ(server::MakeFrame("error=1100"), QByteArray("\x02"
                                                          "error=1100\x03"));
    EXPECT_EQ(server::MakeFrame(""), QByteArray("\x02\x03", 2));
}

} // namespace
