// Actors and responses: scripted reactions that scenes register in two
// engine-wide lists. Their contents arrive with the actor work; the lists,
// and clearing them with any scene, are here already.
#pragma once

#include "EngineObject.h"

class Actor : public EngineObject {};

class Response : public EngineObject {};
