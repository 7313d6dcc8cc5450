#include "platform/Component.h"

#include <algorithm>

namespace orv {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->InsertComponent(this);
}

TComponent::~TComponent()
{
    destroying_ = true;
    // Each child removes itself from our list as it goes, so always take the
    // last one instead of iterating.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        delete child;
    }
    if (owner_)
        owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* child)
{
    components_.push_back(child);
}

void TComponent::RemoveComponent(TComponent* child)
{
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end())
        components_.erase(it);
    child->owner_ = nullptr;
}

} // namespace orv
