#include "vdp1/vdp1_renderer.h"

#include "bus/trace.h"
#include "platform/graphics/texture_size.h"
#include "vdp2/host_color.h"
#include "vdp2/vdp2.h"

// Sprite textures: each character pattern is converted once into an A1R5G5B5 texture kept
// in 1,800 slots that together hold at most kTextureStoreBytes. A new texture takes an empty
// slot (in ring order) or the least recently used one, and room in the store is made by
// freeing the least recently used textures; a slot a quad of the walk in progress refers to
// is never taken or freed, so a texture used every frame (a font, a HUD) stays however many
// others pass through the store. The change map tells which patterns were written since a
// plot that ended normally converted them; the per-game check flags force conversion anyway.
// A frame converts (and makes textures for) at most kFrameTexelBudget texels; past them a
// pattern is neither converted nor marked converted.
//
// Colour modes (CMDPMOD bits 5-3):   pixel                       bytes per row
//   0  4-bit colour-bank index                                  w / 2
//   1  4-bit index into a 16-word look-up table at CMDCOLR x 8   w / 2
//   2  8-bit, 64-colour bank        3  8-bit, 128-colour bank    w
//   4  8-bit, 256-colour bank       5  16-bit RGB                w, 2w
// Every texel of the w x h pattern is written, transparent ones as 0, so no conversion
// leaves a texel of an earlier one behind.

namespace {

constexpr uint16_t kTransparent = 0;

// A VDP1 RGB word: bit 15 clear is transparent, the end code 0x7FFF included.
uint16_t RgbTexel(uint32_t word) { return word & 0x8000 ? HostColorFromRgb555(word) : kTransparent; }

uint32_t PatternBytes(int mode, uint32_t width, uint32_t height) {
    if (mode <= 1) return width / 2 * height;
    if (mode == 5) return 2 * width * height;
    return width * height;
}

}  // namespace

TextureCacheEntry* Vdp1Renderer::FindTexture(const Vdp1Command& command) {
    const uint64_t key = isBankCheck ? BankKey(command.CMDCOLR, command.CMDSRCA, command.CMDSIZE)
                                     : PatternKey(command.CMDSRCA, command.CMDSIZE);
    const auto first = slotKeys.lower_bound({key, 0});
    if (first == slotKeys.end() || first->first != key) return nullptr;
    return &cache[size_t(first->second)];
}

std::array<std::pair<uint64_t, int>, 2> Vdp1Renderer::SlotKeys(int slot) const {
    const TextureCacheEntry& entry = cache[size_t(slot)];
    return {{{BankKey(entry.CMDCOLR, entry.CMDSRCA, entry.CMDSIZE), slot},
             {PatternKey(entry.CMDSRCA, entry.CMDSIZE), slot}}};
}

void Vdp1Renderer::SetSlot(int slot, const TextureCacheEntry& entry) {
    for (const auto& key : SlotKeys(slot)) slotKeys.erase(key);
    cache[size_t(slot)] = entry;
    for (const auto& key : SlotKeys(slot)) slotKeys.insert(key);
}

void Vdp1Renderer::IndexSlots() {
    slotKeys.clear();
    for (int slot = 0; slot < kCacheSize; ++slot)
        for (const auto& key : SlotKeys(slot)) slotKeys.insert(key);
}

int Vdp1Renderer::ReusableSlot(bool needsTexture) {
    bool& isNoneLeft = needsTexture ? isNoTextureLeft : isNoSlotLeft;
    if (isNoneLeft) return -1;
    int chosen = -1;
    // From the slot after the one last filled, so empty slots fill in ring order from slot 1.
    for (int i = 1; i <= kCacheSize; ++i) {
        const int slot = (ringIndex + i) % kCacheSize;
        const TextureCacheEntry& entry = cache[size_t(slot)];
        if (entry.lastUse > walkStart || (needsTexture && !entry.texture)) continue;
        if (entry.lastUse == 0) {
            // Never used (or freed): no later slot comes before it.
            chosen = slot;
            break;
        }
        if (chosen < 0 || entry.lastUse < cache[size_t(chosen)].lastUse) chosen = slot;
    }
    isNoneLeft = chosen < 0;
    return chosen;
}

int Vdp1Renderer::InsertTexture(const TextureCacheEntry& entry) {
    const int slot = ReusableSlot(false);
    if (slot < 0) return -1;
    ringIndex = slot;
    ReleaseTexture(cache[size_t(slot)]);
    SetSlot(slot, entry);
    cache[size_t(slot)].lastUse = ++useClock;
    return slot;
}

namespace {

size_t TextureBytes(const gfx::Texture& texture) {
    return size_t(texture.Level().Pitch()) * size_t(texture.Level().Height());
}

}  // namespace

void Vdp1Renderer::ReleaseTexture(TextureCacheEntry& entry) {
    if (!entry.texture) return;
    textureBytes -= TextureBytes(*entry.texture);
    while (entry.texture->Release() > 0) {}
    entry.texture = nullptr;
}

bool Vdp1Renderer::MakeTextureRoom(size_t bytes) {
    while (textureBytes + bytes > kTextureStoreBytes) {
        const int slot = ReusableSlot(true);
        if (slot < 0) return false;
        ReleaseTexture(cache[size_t(slot)]);
        SetSlot(slot, TextureCacheEntry{});
    }
    return true;
}

gfx::Texture* Vdp1Renderer::CreateTexture(uint32_t width, uint32_t height, uint32_t* realWidth,
                                          uint32_t* realHeight) {
    if (!device) return nullptr;
    uint32_t fittedWidth = width, fittedHeight = height;
    gfx::Result result = gfx::FitTextureSize(*device, &fittedWidth, &fittedHeight, gfx::kFormatA1R5G5B5, gfx::kPoolManaged);
    if (!gfx::Failed(result) && (fittedWidth < width || fittedHeight < height)) {
        // The device cannot hold the size: ask for an even square instead.
        const uint32_t evenWidth = width + (width & 1), evenHeight = height + (height & 1);
        fittedWidth = fittedHeight = std::max(evenWidth, evenHeight);
    }
    gfx::Texture* texture = nullptr;
    // Two bytes a texel: A1R5G5B5. A store held whole by the walk in progress has no room.
    if (!gfx::Failed(result) && !MakeTextureRoom(size_t(fittedWidth) * fittedHeight * 2))
        result = gfx::kOutOfVideoMemory;
    if (!gfx::Failed(result))
        result = device->CreateTexture(fittedWidth, fittedHeight, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture);
    if (gfx::Failed(result) || !texture) {
        if (result == gfx::kOutOfMemory) Trace("No Enough Memory\r\n");
        else if (result == gfx::kOutOfVideoMemory) Trace("No Enough Video Memory\r\n");
        else if (result == gfx::kInvalidCall) Trace("Invaild Call\r\n");
        else Trace("Fail to Create Texture \r\n");
        return nullptr;
    }
    *realWidth = texture->Desc().width;
    *realHeight = texture->Desc().height;
    textureBytes += TextureBytes(*texture);
    return texture;
}

void Vdp1Renderer::AcquireTexture(SpriteQuad& quad, uint32_t width, uint32_t height, bool force) {
    if (TextureCacheEntry* found = FindTexture(command)) {
        quad.textureSlot = int(found - cache.data());
        found->lastUse = ++useClock;
        UpdateTexture(quad, *found, command.CMDSRCA, command.CMDCOLR, width, height, force);
        return;
    }
    // Nothing is inserted, so the next use tries again: past the frame's texels, and when
    // the walk in progress uses every slot.
    if (!HasTexelsLeft(width, height) || ReusableSlot(false) < 0) return;
    TextureCacheEntry entry;
    entry.texture = CreateTexture(width, height, &entry.width, &entry.height);
    if (!entry.texture) return;
    UpdateTexture(quad, entry, command.CMDSRCA, command.CMDCOLR, width, height, true);
    entry.CMDCOLR = command.CMDCOLR;
    entry.CMDSRCA = command.CMDSRCA;
    entry.CMDSIZE = command.CMDSIZE;
    quad.textureSlot = InsertTexture(entry);
    if (quad.textureSlot < 0) ReleaseTexture(entry);
}

void Vdp1Renderer::UpdateTexture(SpriteQuad& quad, TextureCacheEntry& entry, uint16_t srca, uint16_t colr,
                                 uint32_t width, uint32_t height, bool force) {
    if (!entry.texture) return;
    const int mode = (command.CMDPMOD >> 3) & 7;
    const uint32_t start = uint32_t(srca) * 8;
    const uint32_t table = uint32_t(colr) * 8;
    uint32_t code = colr;
    if (mode == 1) {
        const uint32_t first = vdp1->ReadVram(table + 2, 1);
        if ((first & 0x8000) || first == 0) quad.colorDataMsb = 1;
        else DecodeSpriteColor(quad, code = first);
    } else if (mode == 5) {
        quad.colorDataMsb = 1;
    } else if (mode >= 6) {
        Trace("UpdateTexture BUG!!\r\n");
        return;
    } else {
        DecodeSpriteColor(quad, code);
    }
    const uint8_t* changeMap = vdp1->ChangeMap();
    const bool isUnchanged = changeMap[start & Vdp1::kVramMask] == Vdp1::kConverted &&
                             (mode != 1 || changeMap[table & Vdp1::kVramMask] == Vdp1::kConverted);
    if (areTexturesValid && !force && isUnchanged) return;
    // The texture shows what it showed; the pattern converts at a later plot. A texture
    // made for the sprite counts here too.
    if (!HasTexelsLeft(width, height)) return;
    texelsConverted.Take(width * height);
    if (areTexturesValid) {
        convertedAddresses.push_back(start);
        if (mode == 1) convertedAddresses.push_back(table);
        if (mode == 5 && (entry.width < width || entry.height < height)) {
            ReleaseTexture(entry);
            entry.texture = CreateTexture(width, height, &entry.width, &entry.height);
            if (!entry.texture) return;
        }
    }
    ConvertPattern(quad, entry, mode, start, width, height);
}

void Vdp1Renderer::ReleaseTextures() {
    // The keys go with the textures, so a sprite converts again at its next use.
    for (TextureCacheEntry& entry : cache) {
        ReleaseTexture(entry);
        entry = TextureCacheEntry{};
    }
    IndexSlots();
    isNoSlotLeft = isNoTextureLeft = false;
}

bool Vdp1Renderer::ConvertPattern(SpriteQuad& quad, TextureCacheEntry& entry, int mode, uint32_t start,
                                  uint32_t width, uint32_t height) {
    ++conversionCounts[mode];
    const bool fits = width <= entry.width && height <= entry.height;
    const bool isInside = uint64_t(start) + PatternBytes(mode, width, height) <= Vdp1::kVramSize;
    // Each mode makes its two checks in its own order, which decides the trace text.
    const bool isBoundFirst = mode == 0 || mode == 3;
    const bool boundFails = !isInside && (isBoundFirst || fits);
    if (boundFails) {
        if (mode != 0) Trace("Fail Address %08X", start);
        return false;
    }
    if (!fits) {
        Trace("Fail Texturesize %d", mode);
        return false;
    }
    gfx::LockedRect locked;
    if (gfx::Failed(entry.texture->Lock(&locked))) return false;

    const uint8_t* vram = vdp1->Vram();
    const uint32_t pmod = command.CMDPMOD;
    const bool isPixelZeroDrawn = pmod & 0x40;  // SPD
    const bool isEndCodeDrawn = pmod & 0x80;    // ECD
    const uint32_t table = uint32_t(command.CMDCOLR) * 8;
    const int cramMode = vdp2 ? vdp2->CramMode() : 0;
    const uint32_t offset = (Vdp2Reg(Vdp2Register::CRAOFB) >> 4) & 7;
    const uint32_t base = offset * (cramMode < 2 ? 256u : 512u);

    uint32_t code = command.CMDCOLR;
    if (mode != 1 && mode != 5) {
        SpriteQuad scratch;
        DecodeSpriteColor(scratch, code);
        static constexpr uint32_t kCodeMasks[5] = {0xFFFF, 0, 0xFFC0, 0xFF80, 0xFF00};
        code &= kCodeMasks[mode];
        if (!isSixteenBitPixel) code &= 0xFF;
    }
    const uint32_t endCode = mode <= 1 ? 0xF : 0xFF;
    auto pixelAt = [&](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t index = y * width + x;
        if (mode <= 1) {
            const uint8_t pair = vram[start + index / 2];
            return index & 1 ? pair & 0xF : pair >> 4;
        }
        if (mode == 5) return ReadBigEndian16(vram + start + 2 * index);
        return vram[start + index];
    };
    auto texelAt = [&](uint32_t p) -> uint16_t {
        if (mode == 5) return RgbTexel(p);
        if (p == 0 && !isPixelZeroDrawn) return kTransparent;
        if (p == endCode && !isEndCodeDrawn) return kTransparent;
        if (mode == 1) {
            const uint32_t e = vdp1->ReadVram(table + 2 * p, 1);
            if (e & 0x8000) return RgbTexel(e);
            if (e == 0) return kTransparent;
            uint32_t decoded = e;
            // Each bank-coded entry sets the quad's indices again: the last one stays.
            DecodeSpriteColor(quad, decoded);
            return ColorCacheEntry(base + PaletteIndex(decoded));
        }
        if ((code | p) == 0) return kTransparent;
        // Colour RAM modes 2 and 3 combine the code for every bank mode.
        uint32_t index;
        if (cramMode >= 2) index = PaletteIndex(code | p);
        else if (mode == 0) index = (p + code) & 0xFFFF;
        else index = p | code;
        return ColorCacheEntry(base + index);
    };
    for (uint32_t y = 0; y < height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
        for (uint32_t x = 0; x < width; ++x) row[x] = texelAt(pixelAt(x, y));
    }
    entry.texture->Unlock();
    return true;
}
