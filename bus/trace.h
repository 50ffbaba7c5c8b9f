#pragma once

// The printf-style trace sink every component calls with its fixed texts. It writes nothing:
// no behaviour may depend on it. The format is still checked so the call sites stay correct.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
