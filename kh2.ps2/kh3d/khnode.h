// The scene node graph: a source scene's hierarchy of null, mesh, transform,
// joint, skin and spline nodes in first-child and next-sibling links, with
// world matrices, instanced subtrees and skins bound to their joints.
#pragma once

#include "kh3d/khgobj.h"
#include "khmath/khmtx.h"

typedef struct KHSPLINEREC KHSPLINEREC;

// Node types
enum { KHNODE_NULL, KHNODE_MESH, KHNODE_TRANSFORM, KHNODE_JOINT, KHNODE_SKIN, KHNODE_SPLINE };

// The part every node starts with.
typedef struct KHNODE {
    char *name;
    unsigned int id;
    int type;
    int child_count;
    struct KHNODE *parent;
    struct KHNODE *child; // a resolved reference transform: the node it instances
    struct KHNODE *sibling;
    unsigned int data; // the caller's; a reference transform's: the id it instances
} KHNODE;

typedef struct KHMESHNODE {
    KHNODE node;
    KHGOBJ *gobj;
} KHMESHNODE;

typedef struct KHTRANSFORMNODE {
    KHNODE node;
    KHMTX local;
    KHMTX world;
    unsigned int flags; // KHTRANSFORM_REFERENCE
} KHTRANSFORMNODE;

enum { KHTRANSFORM_REFERENCE = 2 }; // instances the node whose id is in data

typedef struct KHJOINTNODE {
    KHNODE node;
    KHMTX orient;
    KHMTX local;
    KHMTX world;
    KHVEC scale;
    KHVEC pivot;
    unsigned char joint_flags; // KHJOINT_PIVOT
} KHJOINTNODE;

// Joint ids as read, the joints' world matrices once bound.
typedef union KHSKINJOINT {
    unsigned int id;
    KHMTX *world;
} KHSKINJOINT;
static_assert(sizeof(KHSKINJOINT) == 4, "32-bit entries");

typedef struct KHSKINNODE {
    KHNODE node;
    KHGOBJ *gobj;
    int joint_count;
    KHSKINJOINT *joints;
    KHMTX *inv_bind; // each joint's world matrix inverted when bound
} KHSKINNODE;

typedef struct KHSPLINENODE {
    KHNODE node;
    int spline_count;
    KHSPLINEREC **spline_refs;
} KHSPLINENODE;

extern unsigned int global_id;     // the next node's id
extern int g_khnode_keep_names;    // names belong to the scene's name data

KHNODE *KhNodeCreate(void);
KHNODE *KhMeshNodeCreate(KHGOBJ *gobj);
KHNODE *KhTransformNodeCreate(const KHMTX *local); // null: identity
KHNODE *KhJointNodeCreate(const KHMTX *local);     // null: identity
KHNODE *KhSkinNodeCreate(int joint_count);
KHNODE *KhSplineNodeCreate(int spline_count);
void KhMeshNodeDestroy(KHNODE *node);
void KhTransformNodeDestroy(KHNODE *node);
void KhJointNodeDestroy(KHNODE *node);
void KhSkinNodeDestroy(KHNODE *node);
void KhSplineNodeDestroy(KHNODE *node);
void KhNodeDestroy(KHNODE *node);
// Reference transforms never destroy what they instance.
void KhNodeDestroyHierarchy(KHNODE *node);
void KhNodeDestroyChildren(KHNODE *node);
void KhNodeDestroyHierarchyData(KHNODE *node, void (*fn)(unsigned int data));

void KhNodeAddChild(KHNODE *parent, KHNODE *child);    // appended
void KhNodePreAddChild(KHNODE *parent, KHNODE *child); // first
void KhNodeRemoveChild(KHNODE *parent, KHNODE *child);
int KhNodeNumChildren(const KHNODE *node);
KHNODE *KhNodeFindByName(KHNODE *node, const char *name); // exact, pre-order
KHNODE *KhNodeFindByID(KHNODE *node, unsigned int id);
// fn(node, data) in pre-order for nodes of type (every node for 0); level is
// handed down unchanged.
void KhNodeIterator(KHNODE *node, int level, int type, void (*fn)(KHNODE *node, void *data), void *data);
int KhNodeNumBranchNodesOfType(const KHNODE *node, int type);
int KhNodeNumSubNodes(const KHNODE *node);
void KhNodeSetName(KHNODE *node, const char *name);
void KhMeshNodeSetGeometry(KHNODE *node, KHGOBJ *gobj);
char *KhNodeStrCpy(const char *text);
void KhNodeStrToUpper(char *text);
char *KhNodeStrCat(char **text, const char *tail);
void KhNodeKeepNames(int keep);
int KhMtxEqual(const KHMTX *a, const KHMTX *b); // leaves the tolerance at 0.001

void KhNodeUpdateXfms(KHNODE *node, const KHMTX *parent_world); // null: identity
void KhNodeResolveReferenceNodes(KHNODE *root);
void KhNodeResolveSkinNodes(KHNODE *root);
void KhNodeGraphInit(KHNODE *root);
