// The scene node graph: nodes by type, tree editing and queries, world
// matrices, reference transforms and skin binding.
#include "kh3d/khnode.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/khstring.h"
#include "khmath/khfloat.h"

#include <cstring>

// Builds and edits a tree whose nodes share one header, so the code casts to the fuller record
// only after the type is known or promised by the caller. A scene is made ready by
// KhNodeGraphInit, which links references to the nodes they instance, then multiplies matrices
// down the tree, then binds skins to the joints' finished world matrices. Once a reference is
// linked, plain child walks enter the instanced subtree too, while destruction and skin binding
// stop at the reference, because that subtree belongs to another place in the tree. Node ids come
// from one shared counter and are what references and skins look up.
static const char khnode_path[] = "..\\kh2.ps2\\kh3d\\khnode";

unsigned int global_id;
int g_khnode_keep_names = 1;

// The line is a parameter so that a block is charged to the place that asked for it, not to this
// wrapper.
static void *Alloc(int size, int line) { return KhMemAllocFn(size, khnode_path, line); }
static void Free(void *data, int line) { KhMemFreeFn(data, khnode_path, line); }

// size is that of the whole record for type; the header is its first member, so one pointer serves
// as both.
static KHNODE *NewNode(int size, int type)
{
    KHNODE *node = (KHNODE *)Alloc(size, __LINE__);
    node->id = global_id++;
    node->type = type;
    return node;
}

KHNODE *KhNodeCreate(void) { return NewNode(sizeof(KHNODE), KHNODE_NULL); }

KHNODE *KhMeshNodeCreate(KHGOBJ *gobj)
{
    KHMESHNODE *mesh = (KHMESHNODE *)NewNode(sizeof(KHMESHNODE), KHNODE_MESH);
    mesh->gobj = gobj;
    return &mesh->node;
}

KHNODE *KhTransformNodeCreate(const KHMTX *local)
{
    KHTRANSFORMNODE *transform = (KHTRANSFORMNODE *)NewNode(sizeof(KHTRANSFORMNODE), KHNODE_TRANSFORM);
    transform->local = local ? *local : khmtx_identity;
    transform->world = khmtx_identity;
    return &transform->node;
}

KHNODE *KhJointNodeCreate(const KHMTX *local)
{
    KHJOINTNODE *joint = (KHJOINTNODE *)NewNode(sizeof(KHJOINTNODE), KHNODE_JOINT);
    joint->orient = khmtx_identity;
    joint->local = local ? *local : khmtx_identity;
    joint->world = khmtx_identity;
    joint->scale = khvec_one;
    return &joint->node;
}

KHNODE *KhSkinNodeCreate(int joint_count)
{
    KHSKINNODE *skin = (KHSKINNODE *)NewNode(sizeof(KHSKINNODE), KHNODE_SKIN);
    skin->joint_count = joint_count;
    // Without joints neither array is allocated, and KhSkinNodeDestroy tests the same count, so
    // joint_count must not change between the two.
    if (joint_count) {
        skin->joints = (KHSKINJOINT *)Alloc(joint_count * (int)sizeof(KHSKINJOINT), __LINE__);
        skin->inv_bind = (KHMTX *)Alloc(joint_count * (int)sizeof(KHMTX), __LINE__);
    }
    return &skin->node;
}

KHNODE *KhSplineNodeCreate(int spline_count)
{
    KHSPLINENODE *spline = (KHSPLINENODE *)NewNode(sizeof(KHSPLINENODE), KHNODE_SPLINE);
    spline->spline_count = spline_count;
    if (spline_count)
        spline->spline_refs = (KHSPLINEREC **)Alloc(spline_count * (int)sizeof(KHSPLINEREC *), __LINE__);
    return &spline->node;
}

void KhMeshNodeDestroy(KHNODE *node) { Free(node, __LINE__); }
void KhTransformNodeDestroy(KHNODE *node) { Free(node, __LINE__); }
void KhJointNodeDestroy(KHNODE *node) { Free(node, __LINE__); }

void KhSkinNodeDestroy(KHNODE *node)
{
    KHSKINNODE *skin = (KHSKINNODE *)node;
    if (skin->joint_count) {
        Free(skin->joints, __LINE__);
        Free(skin->inv_bind, __LINE__);
    }
    Free(node, __LINE__);
}

void KhSplineNodeDestroy(KHNODE *node)
{
    KHSPLINENODE *spline = (KHSPLINENODE *)node;
    if (spline->spline_refs)
        Free(spline->spline_refs, __LINE__);
    Free(node, __LINE__);
}

void KhNodeDestroy(KHNODE *node)
{
    if (!node)
        return;
    // While names are kept they belong to the scene's name data, so they must outlive the node and
    // are not released with it.
    if (node->name && !g_khnode_keep_names)
        Free(node->name, __LINE__);
    // The type picks the destroyer because skin and spline nodes own arrays besides their record.
    switch (node->type) {
    case KHNODE_NULL:
        Free(node, __LINE__);
        break;
    case KHNODE_MESH:
        KhMeshNodeDestroy(node);
        break;
    case KHNODE_TRANSFORM:
        KhTransformNodeDestroy(node);
        break;
    case KHNODE_JOINT:
        KhJointNodeDestroy(node);
        break;
    case KHNODE_SKIN:
        KhSkinNodeDestroy(node);
        break;
    case KHNODE_SPLINE:
        KhSplineNodeDestroy(node);
        break;
    default:
        KhErrorProlog(khnode_path, __LINE__)("KhNodeDestroy: Unknown node type.\n");
    }
}

static int IsReference(const KHNODE *node)
{
    // The type is tested first because flags lies behind the header, in the transform record
    // alone; on a smaller node the read would run past its end.
    return node->type == KHNODE_TRANSFORM && ((const KHTRANSFORMNODE *)node)->flags & KHTRANSFORM_REFERENCE;
}

// A reference transform's child is instanced from elsewhere in the tree.
static KHNODE *OwnedChildren(const KHNODE *node) { return IsReference(node) ? nullptr : node->child; }

// Children go before their parent. The node is not unlinked from its own parent, so a parent that
// lives on needs KhNodeRemoveChild first.
void KhNodeDestroyHierarchy(KHNODE *node)
{
    if (!node)
        return;
    for (KHNODE *child = OwnedChildren(node), *next; child; child = next) {
        // Taken before the call, since the child that holds the link is freed by it.
        next = child->sibling;
        KhNodeDestroyHierarchy(child);
    }
    KhNodeDestroy(node);
}

void KhNodeDestroyChildren(KHNODE *node)
{
    for (KHNODE *child = OwnedChildren(node), *next; child; child = next) {
        next = child->sibling;
        KhNodeDestroyHierarchy(child);
    }
    // For a reference this only drops the link; the instanced node stays where it is owned.
    node->child = nullptr;
    node->child_count = 0;
}

// Hands over data values but frees no node. It follows the child links, so it has to run before
// the hierarchy is destroyed.
void KhNodeDestroyHierarchyData(KHNODE *node, void (*fn)(unsigned int data))
{
    if (node->data)
        fn(node->data);
    for (KHNODE *child = OwnedChildren(node); child; child = child->sibling)
        KhNodeDestroyHierarchyData(child, fn);
}

// Does the bookkeeping both add functions share and leaves the sibling links to them. The child
// must not be in another list, as its sibling link is about to be overwritten.
static int CanParent(KHNODE *parent, KHNODE *child)
{
    if (!parent || !child)
        return 0;
    if (parent->type != KHNODE_NULL && parent->type != KHNODE_TRANSFORM && parent->type != KHNODE_JOINT)
        KhErrorProlog(khnode_path, __LINE__)("KhNodeAddChild: Only works on transform, joint or null nodes.");
    child->parent = parent;
    parent->child_count++;
    return 1;
}

void KhNodeAddChild(KHNODE *parent, KHNODE *child)
{
    if (!CanParent(parent, child))
        return;
    child->sibling = nullptr;
    // Walks the links rather than the nodes, so an empty list needs no special case: the link
    // written is then parent->child itself.
    KHNODE **link = &parent->child;
    while (*link)
        link = &(*link)->sibling;
    *link = child;
}

// Takes constant time where KhNodeAddChild walks the list, but reverses order: adding A, B, C
// gives C, B, A.
void KhNodePreAddChild(KHNODE *parent, KHNODE *child)
{
    if (!CanParent(parent, child))
        return;
    child->sibling = parent->child;
    parent->child = child;
}

// Only detaches; the child and its subtree remain the caller's to free. A node not in this list
// changes nothing, the count included.
void KhNodeRemoveChild(KHNODE *parent, KHNODE *child)
{
    if (!parent || !child)
        return;
    for (KHNODE **link = &parent->child; *link; link = &(*link)->sibling) {
        if (*link != child)
            continue;
        *link = child->sibling;
        child->sibling = nullptr;
        child->parent = nullptr;
        parent->child_count--;
        return;
    }
}

int KhNodeNumChildren(const KHNODE *node) { return node->child_count; }

KHNODE *KhNodeFindByName(KHNODE *node, const char *name)
{
    if (node->name && strcmp(node->name, name) == 0)
        return node;
    for (KHNODE *child = node->child; child; child = child->sibling)
        if (KHNODE *found = KhNodeFindByName(child, name))
            return found;
    return nullptr;
}

// The first match in pre-order wins, so ids have to be unique within a tree for references and
// skins to find the right node.
KHNODE *KhNodeFindByID(KHNODE *node, unsigned int id)
{
    if (node->id == id)
        return node;
    for (KHNODE *child = node->child; child; child = child->sibling)
        if (KHNODE *found = KhNodeFindByID(child, id))
            return found;
    return nullptr;
}

void KhNodeIterator(KHNODE *node, int level, int type, void (*fn)(KHNODE *node, void *data), void *data)
{
    // KHNODE_NULL is 0 and doubles as the wildcard, so null nodes cannot be selected alone. fn
    // runs before the child link is read and so must not free the node.
    if (type == KHNODE_NULL || node->type == type)
        fn(node, data);
    for (KHNODE *child = node->child; child; child = child->sibling)
        KhNodeIterator(child, level, type, fn, data);
}

// Unlike in KhNodeIterator, type 0 here counts just the null nodes. An instanced subtree is
// counted again under each resolved reference.
int KhNodeNumBranchNodesOfType(const KHNODE *node, int type)
{
    int count = node->type == type;
    for (const KHNODE *child = node->child; child; child = child->sibling)
        count += KhNodeNumBranchNodesOfType(child, type);
    return count;
}

int KhNodeNumSubNodes(const KHNODE *node)
{
    int count = 1;
    // Resolving a reference sets child but not child_count, so a reference whose count is 0 adds 1
    // and its instanced subtree is not entered. A root with two leaves gives 3.
    if (node->child_count)
        for (const KHNODE *child = node->child; child; child = child->sibling)
            count += KhNodeNumSubNodes(child);
    return count;
}

void KhNodeSetName(KHNODE *node, const char *name)
{
    if (node->name)
        Free(node->name, __LINE__);
    node->name = KhNodeStrCpy(name);
}

void KhMeshNodeSetGeometry(KHNODE *node, KHGOBJ *gobj) { ((KHMESHNODE *)node)->gobj = gobj; }

char *KhNodeStrCpy(const char *text)
{
    // Null becomes an empty string, so the caller gets a block of its own to free in either case.
    if (!text)
        text = "";
    char *copy = (char *)Alloc(KhStrLen(text) + 1, __LINE__);
    KhStrCpy(copy, text);
    return copy;
}

void KhNodeStrToUpper(char *text)
{
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = (char)(*text - 'a' + 'A');
}

// *text must be null or a heap block, because it is reallocated; other copies of the old pointer
// may be stale afterwards. Joining "arm" and "_l" asks for 3 + 2 + 1 = 6 bytes.
char *KhNodeStrCat(char **text, const char *tail)
{
    int length = *text ? KhStrLen(*text) : 0;
    char *joined = (char *)KhMemReAllocFn(*text, length + KhStrLen(tail) + 1, khnode_path, __LINE__);
    // With a null *text the block is new, and KhStrCat needs a terminator to append at.
    joined[length] = 0;
    KhStrCat(joined, tail);
    *text = joined;
    return joined;
}

void KhNodeKeepNames(int keep) { g_khnode_keep_names = keep; }

int KhMtxEqual(const KHMTX *a, const KHMTX *b)
{
    KhEquivTollerance(0.001f);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!KhEquiv(a->m[r][c], b->m[r][c]))
                return 0;
    return 1;
}

// Row vectors: a child's world matrix is its local one times its parent's.
void KhNodeUpdateXfms(KHNODE *node, const KHMTX *parent_world)
{
    // Null, mesh, skin and spline nodes have no matrix and pass this on unchanged. With a parent
    // moved by 10 in x and a local move of 1, the child's world move is 11.
    KHMTX world = parent_world ? *parent_world : khmtx_identity;
    if (node->type == KHNODE_TRANSFORM) {
        KHTRANSFORMNODE *transform = (KHTRANSFORMNODE *)node;
        KhMtxMulH(&transform->world, &transform->local, &world);
        world = transform->world;
    } else if (node->type == KHNODE_JOINT) {
        KHJOINTNODE *joint = (KHJOINTNODE *)node;
        KhMtxMulH(&joint->world, &joint->local, &world);
        world = joint->world;
    }
    // A node has one world matrix, so an instanced one keeps the result of the last visit.
    for (KHNODE *child = node->child; child; child = child->sibling)
        KhNodeUpdateXfms(child, &world);
}

// The root itself, else the first match in its child subtrees.
static void ResolveReference(KHNODE *node, KHNODE *root) { node->child = KhNodeFindByID(root, node->data); }

static void resolveReferenceNodes(KHNODE *node, KHNODE *root)
{
    if (IsReference(node)) {
        // Stops here: the new child link leads to a subtree that the walk reaches at its own
        // place.
        ResolveReference(node, root);
        return;
    }
    for (KHNODE *child = node->child; child; child = child->sibling)
        resolveReferenceNodes(child, root);
}

// A joint id that names no joint leaves its entry null and an identity.
static void BindSkin(KHNODE *node, KHNODE *root)
{
    KHSKINNODE *skin = (KHSKINNODE *)node;
    for (int j = 0; j < skin->joint_count; j++) {
        // The id and the world pointer share one word, so the id has to be read before either
        // branch below overwrites it. For the same reason a skin can be bound only once.
        KHNODE *found = KhNodeFindByID(root, skin->joints[j].id);
        if (!found || found->type != KHNODE_JOINT) {
            skin->joints[j].world = nullptr;
            skin->inv_bind[j] = khmtx_identity;
            continue;
        }
        KHJOINTNODE *joint = (KHJOINTNODE *)found;
        // A pointer, not a copy, so later KhNodeUpdateXfms calls show through; the joint has to
        // outlive the skin's use of it.
        skin->joints[j].world = &joint->world;
        // Fixed at binding time: a joint then moved by 5 in y stores a move of -5, so the two
        // cancel until the joint moves.
        KhMtxInv(&skin->inv_bind[j], &joint->world);
    }
}

static void resolveSkinNodes(KHNODE *node, KHNODE *root)
{
    if (node->type == KHNODE_SKIN)
        BindSkin(node, root);
    // Instanced subtrees are skipped, which keeps a skin inside one from being bound a second time
    // with its ids already replaced.
    for (KHNODE *child = OwnedChildren(node); child; child = child->sibling)
        resolveSkinNodes(child, root);
}

void KhNodeResolveReferenceNodes(KHNODE *root)
{
    if (IsReference(root)) {
        ResolveReference(root, root);
        return;
    }
    for (KHNODE *child = root->child; child; child = child->sibling)
        resolveReferenceNodes(child, root);
}

void KhNodeResolveSkinNodes(KHNODE *root)
{
    if (root->type == KHNODE_SKIN)
        BindSkin(root, root);
    for (KHNODE *child = root->child; child; child = child->sibling)
        resolveSkinNodes(child, root);
}

// The order matters: the matrix pass must find references linked to reach instances through them,
// and binding inverts the world matrices that pass has just written.
void KhNodeGraphInit(KHNODE *root)
{
    KhNodeResolveReferenceNodes(root);
    KhNodeUpdateXfms(root, nullptr);
    KhNodeResolveSkinNodes(root);
}
