// MemPool: ownership by registry for the math library's small heap objects.
//
// Expression nodes, handles, matrices and vectors derive privately from MemRef and register, when
// they are constructed, in the calling thread's current pool. Nothing owns anything else; the pool
// deletes every object still registered when it is cleared or destroyed, oldest first. A client
// binds its own pool with setCurrent() while it builds, and restores the previous binding with
// clearCurrent(previous) afterwards.
//
// Threads: a pool and every object in it are used by one thread at a time. A thread's pool made on
// demand by getCurrent() is deleted, with a warning, when the thread ends with it still bound.
// A debug build of the library (built without NDEBUG) stops with one line naming the rule broken
// when it can tell it is broken: a pool cleared or destroyed while another thread has it bound, or
// while a pooled local on the clearing thread's stack is still alive; a pool destroyed while it is
// still its thread's current pool; an object registered in, or destroyed from, a pool another
// thread has bound; the algebra given a handle of such a pool. It cannot tell a pool that is
// merely used by two threads with neither binding it, nor a node evaluated (getValue) from two
// threads at once, nor a member or array element of a pooled type outliving its pool: those stay
// the caller's contract.
#pragma once

class MemRef;

// One entry of a pool's doubly linked list. Splices itself in on construction and out on
// destruction; knows nothing of pools.
class MemLink {
public:
    MemLink(MemRef* ref, MemLink* prev, MemLink* next); // between prev and next
    ~MemLink();

    MemLink(const MemLink&)            = delete;
    MemLink& operator=(const MemLink&) = delete;

    MemLink* prev; // registered just before this one; null for the oldest
    MemLink* next; // registered just after this one; null for the newest
    MemRef*  ref;  // the registered object
};

// A registry of pooled objects, deleted oldest first by clear() and the destructor. Not copyable:
// a copy would make two owners of the same objects. One pool is used by one thread at a time.
class MemPool {
public:
    MemPool() = default;
    ~MemPool(); // clears; freeing the pool itself is its owner's business

    MemPool(const MemPool&)            = delete;
    MemPool& operator=(const MemPool&) = delete;

    void     clear();               // deletes every registered object; the pool stays usable
    MemLink* add(MemRef* ref);      // appends an entry for ref at the tail and returns it
    void     remove(MemLink* link); // takes the entry out of the list and frees it
    int      allocation();          // 24 bytes charged per registered entry; walks the list

    int size() const { return _size; } // the objects registered

    MemPool*        setCurrent();                    // binds this pool; returns the previous one
    static void     clearCurrent(MemPool* previous); // restores what setCurrent returned
    static MemPool* getCurrent();                    // the thread's pool, created on demand

private:
    int      _size = 0;
    MemLink* head  = nullptr; // oldest entry
    MemLink* tail  = nullptr; // newest entry
};

// Binds a pool to the calling thread for its lifetime and then restores the previous binding,
// however the scope is left (also by an exception).
class MemPoolBinding {
public:
    explicit MemPoolBinding(MemPool& pool) : previous(pool.setCurrent()) {} // binds pool
    ~MemPoolBinding() { MemPool::clearCurrent(previous); }

    MemPoolBinding(const MemPoolBinding&)            = delete;
    MemPoolBinding& operator=(const MemPoolBinding&) = delete;

private:
    MemPool* previous;
};

// The pooled base. Always a private base, so users cannot reach it; only pools hold MemRef
// pointers, and delete through them runs the most-derived destructor.
class MemRef {
public:
    explicit MemRef(MemPool* pool); // null: the calling thread's current pool
    virtual ~MemRef();              // unregisters from its own pool, on any thread

    // A copy registers anew in the current pool; assignment leaves both registrations alone.
    MemRef(const MemRef&) : MemRef(nullptr) {}
    MemRef& operator=(const MemRef&) { return *this; } // keeps this registration

    // In a debug build of the library, stops the program with one line if this object's pool is
    // bound on another thread now; otherwise (and always in a release build) does nothing.
    void requireThisThread() const;

private:
    MemLink* link;
    MemPool* pool;
};
