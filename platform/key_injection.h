#pragma once

#include <memory>
#include <string>

typedef struct _XDisplay Display;

// Where key presses go: the display's input, or a test's record.
class KeySink {
public:
    virtual ~KeySink() = default;
    // code is a stored keyboard code; isDown false releases the key.
    virtual void Key(int code, bool isDown) = 0;
};

// Key presses made on an X display through its test extension, as if typed on the keyboard.
class XTestSink : public KeySink {
public:
    // The display of that name ($DISPLAY when empty); nothing, with the reason in error, when
    // it cannot be opened or lacks the extension.
    static std::unique_ptr<XTestSink> Open(const std::string& name, std::string& error);
    ~XTestSink() override;
    XTestSink(const XTestSink&) = delete;
    XTestSink& operator=(const XTestSink&) = delete;

    void Key(int code, bool isDown) override;

private:
    explicit XTestSink(Display* display) : display(display) {}
    Display* display;
};
