/*
 * Checks VerifySignature and IsPublicKey with keys and signatures made at run time, and compares
 * the result with the minisign program, which has to be installed. The fixture writes one small
 * archive into a temporary folder. The tests sign its bytes in memory, then pass the archive's
 * path with signature and key text, intact or altered, to VerifySignature.
 */
#include "update/signature.h"

#include "tests/platform/temp_folder.h"
#include "tests/update/signing.h"

#include <gtest/gtest.h>

namespace {

class SignatureTest : public ::testing::Test {
protected:
    SignatureTest() { WriteFile(archive, data); }

    TempFolder folder;
    std::string archive = folder / "update.rar";
    // The explicit length keeps the zero byte at index 6, where a plain C string would end; 28 is
    // the 27 written characters plus the literal's closing zero.
    std::string data = std::string("Rar!\x1a\x07\x00 an update archive\r\n", 28);
    TestSigningKey key;
};

TEST_F(SignatureTest, SignaturesOfTheFileAndOfItsHashVerifyHereAndWithTheSigningTool) {
    WriteFile(folder / "key.pub", key.PublicKeyFile());
    for (std::string algorithm : {"ED", "Ed"}) {
        SCOPED_TRACE(algorithm);
        std::string signature = key.Sign(data, algorithm);
        EXPECT_TRUE(VerifySignature(archive, signature, key.PublicKeyLine()));
        EXPECT_TRUE(VerifySignature(archive, signature, key.PublicKeyFile()));

        // The outside tool agrees, so updates signed with it verify here.
        WriteFile(folder / "update.rar.minisig", signature);
        // No signature path is passed: minisign looks for the archive's name plus .minisig, hence
        // the file name above.
        std::string command = "minisign -V -q -p '" + folder / "key.pub" + "' -m '" + archive + "' > '" +
                              folder / "out.txt" + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(folder / "out.txt");
    }
}

TEST_F(SignatureTest, AnythingButTheRightKeyOverTheSameBytesIsRefused) {
    std::string good = key.Sign(data);
    std::string tamperedComment = good;
    // Both names are ten characters long. The signature over the archive still holds, so the
    // refusal must come from the second one, which covers the first plus this comment.
    tamperedComment.replace(tamperedComment.find("update.rar"), 10, "other.rar ");
    struct Case {
        std::string name, signature, publicKey;
    };
    for (const Case& c : {
             Case{"other bytes", key.Sign(data + "!"), key.PublicKeyLine()},
             Case{"another key", TestSigningKey().Sign(data), key.PublicKeyLine()},
             Case{"same key id, other key", key.ImpostorWithSameId().Sign(data), key.PublicKeyLine()},
             Case{"key of another signer", good, TestSigningKey().PublicKeyLine()},
             Case{"trusted comment changed", tamperedComment, key.PublicKeyLine()},
             Case{"unknown algorithm", key.Sign(data, "EX"), key.PublicKeyLine()},
             Case{"lines missing", good.substr(0, good.find("trusted comment")), key.PublicKeyLine()},
             Case{"empty signature", "", key.PublicKeyLine()},
             Case{"not base64", "untrusted comment: x\n!!!!\ntrusted comment: y\n!!!!\n", key.PublicKeyLine()},
             Case{"no key", good, ""},
             Case{"key cut short", good, key.PublicKeyLine().substr(0, 40)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VerifySignature(archive, c.signature, c.publicKey));
    }
    EXPECT_FALSE(VerifySignature(folder / "missing.rar", good, key.PublicKeyLine()));
    // The untouched pair still verifies, so the refusals above come from the changes.
    EXPECT_TRUE(VerifySignature(archive, good, key.PublicKeyLine()));
}

TEST(PublicKey, OnlyAWholeKeyIsAKey) {
    TestSigningKey key;
    EXPECT_TRUE(IsPublicKey(key.PublicKeyLine()));
    EXPECT_TRUE(IsPublicKey(key.PublicKeyFile()));
    // Four more base64 characters decode to three extra bytes, 45 instead of 42, so a key with a
    // tail is refused too.
    for (std::string text : {std::string(), std::string("RWQ"), key.PublicKeyLine() + "AAAA",
                             std::string("untrusted comment: only a comment\n")})
        EXPECT_FALSE(IsPublicKey(text)) << text;
}

}  // namespace
