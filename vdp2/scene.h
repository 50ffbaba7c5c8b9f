#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class Vdp2;

// A VDP2 scene: the register, VRAM and colour RAM writes that set up a picture, replayed
// through the VDP2's bus handlers so the listener and the caches see them as they would see
// a program's writes. Tests build scenes in C++ (Vdp2SceneBuilder); tools read them from
// text files of this form, one write per line:
//
//   # a comment; blank lines are ignored
//   reg  0x000 8000               register write at an offset
//   vram 0x4000 0123 4567 89ABCDEF  consecutive writes from an offset
//   cram 0 7C00 03E0
//   fill vram 0x10000 0x400 1111  `count` writes of one value from an offset
//
// Offsets and counts are hexadecimal, with or without 0x. A value's digit count is its
// access size: 2 digits a byte, 4 a word, 8 a long. A fill may not cover more than its
// memory holds.
enum class SceneTarget : uint8_t { Register, Vram, Cram };

struct SceneWrite {
    SceneTarget target = SceneTarget::Register;
    uint32_t offset = 0;
    uint32_t value = 0;
    int size = 1;        // 0 byte, 1 word, 2 long
    uint32_t count = 1;  // consecutive writes of the value, each `size` bytes further on

    bool operator==(const SceneWrite&) const = default;
};

struct Vdp2Scene {
    std::vector<SceneWrite> writes;

    bool operator==(const Vdp2Scene&) const = default;
};

// The result of reading a scene: on failure `error` says which line and why, and `scene`
// holds nothing.
struct SceneParseResult {
    Vdp2Scene scene;
    std::string error;

    bool ok() const { return error.empty(); }
};

SceneParseResult ParseVdp2Scene(const std::string& text);
SceneParseResult LoadVdp2Scene(const std::string& path);
// The text form, one line per write; ParseVdp2Scene gives the same scene back.
std::string FormatVdp2Scene(const Vdp2Scene& scene);
// Every write in order through the VDP2's register, VRAM and colour RAM handlers.
void ReplayVdp2Scene(const Vdp2Scene& scene, Vdp2& vdp2);

// Builds a scene in code: each call adds writes in order.
class Vdp2SceneBuilder {
public:
    Vdp2SceneBuilder& Register(uint32_t offset, uint16_t value);
    Vdp2SceneBuilder& VramBytes(uint32_t offset, std::initializer_list<uint8_t> bytes);
    Vdp2SceneBuilder& VramWords(uint32_t offset, std::initializer_list<uint16_t> words);
    Vdp2SceneBuilder& VramLongs(uint32_t offset, std::initializer_list<uint32_t> longs);
    Vdp2SceneBuilder& CramWords(uint32_t offset, std::initializer_list<uint16_t> words);
    Vdp2SceneBuilder& CramLongs(uint32_t offset, std::initializer_list<uint32_t> longs);
    Vdp2SceneBuilder& Fill(SceneTarget target, uint32_t offset, uint32_t count, uint32_t value, int size);

    const Vdp2Scene& Scene() const { return scene; }
    std::string Text() const { return FormatVdp2Scene(scene); }
    void ReplayInto(Vdp2& vdp2) const { ReplayVdp2Scene(scene, vdp2); }

private:
    template <typename T>
    Vdp2SceneBuilder& Sequence(SceneTarget target, uint32_t offset, std::initializer_list<T> values, int size);

    Vdp2Scene scene;
};
