#pragma once

// The sound output device the sound chip owns. It opens no device yet.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
};
