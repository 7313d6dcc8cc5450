/*
 * Gives TPersistent's Assign its refusing default, naming both types in the exception.
 */
#include "platform/Object.h"

#include "platform/Exceptions.h"

#include <typeinfo>

namespace orv {

void TPersistent::Assign(const TPersistent& source)
{
    throw Exception(std::string("Cannot assign a ") + typeid(source).name() + " to a " + typeid(*this).name());
}

} // namespace orv
