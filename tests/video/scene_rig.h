#pragma once

#include <cstdint>
#include <string>

#include "tests/video/golden_picture.h"
#include "vdp2/scene.h"
#include "vdp2/vdp2.h"

#include <gtest/gtest.h>

struct OwnedVdp2 {
    Vdp2 ownedVdp2;
};

// A VDP2 of its own, composed as the front end composes it: scenes are replayed through the
// VDP2's bus handlers with the screens listening, then frames are prepared, drawn and
// presented into a frame sink.
class SceneRig : private OwnedVdp2, public ComposedPicture {
public:
    SceneRig() : ComposedPicture(ownedVdp2) {}

    static std::string ScenePath(const std::string& name) {
        return std::string(VESTREL_SOURCE_DIR) + "/tests/video/scenes/" + name + ".vdp2";
    }

    // Replays the scene file and ends the frame, which builds the window tables.
    void Replay(const std::string& name) {
        const SceneParseResult scene = LoadVdp2Scene(ScenePath(name));
        ASSERT_TRUE(scene.ok()) << scene.error;
        ReplayVdp2Scene(scene.scene, vdp2);
        vdp2.UpdateLineWindows();
    }

    // The presented frame equals the golden tests/golden/FOLDER/NAME.png.
    void ExpectGolden(const std::string& name, const std::string& folder = "vdp2") const {
        std::string candidate;
        const int differences = DifferencesFromGolden(*this, folder + "/" + name, &candidate);
        if (differences < 0) ADD_FAILURE() << "no golden for " << name << "; the frame is in " << candidate;
        else EXPECT_EQ(differences, 0) << name << " differs from its golden";
    }
};
