// Reading a VXR model file: the entry point the scene loader, instances and
// particle systems share.
#pragma once

class Instance;
class MaterialLib;
class MemFile;
class Mesh;

// Reads name (by the engine's file search), decodes its mesh, reads its
// material library (with lib null: into a temporary library and the global
// one; else the strips name lib's materials) and fixes the mesh up with
// owner as its instance. The mesh, owned by the caller, or null with the
// error reported ("Error loading mesh file %s to memory" is recorded only;
// the others are dispatched). A failed read leaves the global material
// library as it was.
Mesh* ReadVXRMesh(const char* name, MaterialLib* lib, Instance* owner);

// The same from a memory file holding the whole VXR file, which it closes
// (EngineObject::CloseMemFile) whatever the outcome; name names it in
// messages and gives the mesh its name.
Mesh* ReadVXRMemFile(MemFile* file, const char* name, MaterialLib* lib, Instance* owner);
