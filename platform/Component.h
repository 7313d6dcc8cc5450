#pragma once
// The component base: an owner, a name, the components it owns (destroyed
// with it) and the being-destroyed state.
#include "platform/Object.h"

#include <string>
#include <vector>

namespace orv {

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // True from the start of destruction.  A derived destructor that runs
    // work depending on it calls Destroying() first, because C++ runs the most
    // derived destructor before this base's.
    bool IsDestroying() const { return destroying_; }
    void Destroying() { destroying_ = true; }

    // Called once the component's stored settings have been applied.
    virtual void Loaded() {}

private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    bool destroying_ = false;
};

} // namespace orv
