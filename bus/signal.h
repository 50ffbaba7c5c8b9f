#pragma once

// A one-way line from one component to another: the sender raises it, the receiver that
// power-on connected runs. An unconnected line drops what is raised. The receiver is named by
// pointer and called through one function pointer, so no component has to know the class of
// the other, and no global names either of them.
//
//   Signal<uint8_t, uint8_t> interruptRequest;                  // in the sender
//   interruptRequest.Connect<&Scu::RequestInterrupt>(scu);      // at power-on
//   interruptRequest(vector, level);                            // in the sender's code
template <typename... Arguments>
class Signal {
public:
    using Handler = void (*)(void* receiver, Arguments... arguments);

    void Connect(Handler handler, void* receiver) {
        this->handler = handler;
        this->receiver = receiver;
    }
    // Connects a member function of `receiver`, which must outlive the connection.
    template <auto Member, typename Receiver>
    void Connect(Receiver& receiver) {
        Connect([](void* r, Arguments... arguments) { (static_cast<Receiver*>(r)->*Member)(arguments...); },
                &receiver);
    }
    void Disconnect() { Connect(nullptr, nullptr); }
    bool IsConnected() const { return handler != nullptr; }
    // True when `receiver` is the one connected (so an owner going away can disconnect its
    // own connection only).
    bool IsConnectedTo(const void* receiver) const { return handler && this->receiver == receiver; }

    void operator()(Arguments... arguments) const {
        if (handler) handler(receiver, arguments...);
    }

private:
    Handler handler = nullptr;
    void* receiver = nullptr;
};
