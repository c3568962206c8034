// The IOP side of the remote-call link to the game: a module registers a
// server on a queue bound to one of its threads, which serves calls in
// sceSifRpcLoop. The game's side is in host/hostiop.h.
#pragma once

namespace iop {

// A call's handler: the function number, the receive buffer holding the
// request, and the request's size; it answers the address of the reply,
// which is copied in the size the caller asked for (null sends nothing).
typedef void *(*SIFHANDLER)(unsigned int function, void *buffer, int size);

// Records the module keeps; the layer fills them.
typedef struct SIFQUEUE {
    int thread; // the thread that serves the queue
} SIFQUEUE;

typedef struct SIFSERVER {
    unsigned int id;
    SIFHANDLER handler;
    void *buffer; // receives each request; as large as the requests sent
    SIFQUEUE *queue;
} SIFSERVER;

int sceSifCheckInit(void); // non-zero once sceSifInit has run
void sceSifInit(void);
void sceSifInitRpc(int mode);
void sceSifSetRpcQueue(SIFQUEUE *queue, int thread);
void sceSifRegisterRpc(SIFSERVER *server, unsigned int id, SIFHANDLER handler, void *buffer, SIFQUEUE *queue);
// Serves the queue's calls for ever, giving up the baton while none waits.
void sceSifRpcLoop(SIFQUEUE *queue);

} // namespace iop
