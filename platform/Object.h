#pragma once
// The root of the class families that events name as their sender: a
// component, a socket or an option group held by a component.  Handlers
// compare the sender with the objects they know; they never own it.
namespace orv {

class TObject {
public:
    virtual ~TObject() = default;
};

// A value-like part of a component (a group of options) that can copy
// another of its kind.  A class that copies nothing of a given source
// leaves Assign's default, which refuses, so that a silent partial copy
// never happens.
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent& source);
};

} // namespace orv
