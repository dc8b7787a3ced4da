#include "MemPool.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

pthread_key_t  threadPoolKey;
pthread_once_t threadPoolKeyFlag = PTHREAD_ONCE_INIT;

// Runs at the end of a thread that still has a pool bound.
void destroyThreadPoolKey(void* value) {
    std::fputs("WARNING: cleaning up thread-bound MemPool instance.\n", stderr);
    if (value != nullptr) delete static_cast<MemPool*>(value);
}

void initThreadPoolKey() {
    pthread_key_create(&threadPoolKey, destroyThreadPoolKey);
}

void ensureKey() {
    pthread_once(&threadPoolKeyFlag, initThreadPoolKey);
}

// Misuse the pools can tell, checked in debug builds (the library built without NDEBUG): each
// stops the program with one line naming the rule broken, where going on would corrupt a list or
// free memory twice.
#ifdef NDEBUG
constexpr bool checked = false;
#else
constexpr bool checked = true;
#endif

[[noreturn]] void misuse(const char* rule) {
    std::fprintf(stderr, "MemPool: %s\n", rule);
    std::abort();
}

// Debug builds: the thread each pool is bound on now, one slot per binding. A fixed table with a
// plain mutex, so that binding never allocates or throws and nothing needs destroying at exit;
// bindings beyond its size are not checked.
struct Binding {
    const MemPool* pool;
    pthread_t      thread;
};
constexpr int   bindingSlots = 256;
Binding         bound[bindingSlots];
int             boundInUse = 0; // slots ever used: the rest are empty
pthread_mutex_t boundLock  = PTHREAD_MUTEX_INITIALIZER;

class BoundTable {
public:
    BoundTable() { pthread_mutex_lock(&boundLock); }
    ~BoundTable() { pthread_mutex_unlock(&boundLock); }
    BoundTable(const BoundTable&)            = delete;
    BoundTable& operator=(const BoundTable&) = delete;

    Binding* find(const MemPool* pool) {
        for (int i = 0; i < boundInUse; ++i)
            if (bound[i].pool == pool) return &bound[i];
        if (pool == nullptr && boundInUse < bindingSlots) return &bound[boundInUse++];
        return nullptr;
    }
};

void noteBinding(const MemPool* unbound, const MemPool* next) {
    if (!checked) return;
    BoundTable table;
    if (unbound != nullptr)
        if (Binding* slot = table.find(unbound);
            slot != nullptr && pthread_equal(slot->thread, pthread_self()))
            slot->pool = nullptr;
    if (next == nullptr) return;
    Binding* slot = table.find(next);
    if (slot == nullptr) slot = table.find(nullptr);
    if (slot != nullptr) *slot = {next, pthread_self()};
}

void forgetPool(const MemPool* pool) {
    if (!checked) return;
    BoundTable table;
    if (Binding* slot = table.find(pool)) slot->pool = nullptr;
}

bool boundOnAnotherThread(const MemPool* pool) {
    if (!checked || pool == nullptr) return false;
    BoundTable     table;
    const Binding* slot = table.find(pool);
    return slot != nullptr && !pthread_equal(slot->thread, pthread_self());
}

// The part of the calling thread's stack above the current frame, where its callers' locals are.
struct StackAbove {
    std::uintptr_t low = 0, high = 0;

    explicit StackAbove(bool look) {
        if (!look) return; // nothing is on it: holds() says no
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
        void*       bottom = nullptr;
        std::size_t size   = 0;
        if (pthread_attr_getstack(&attributes, &bottom, &size) == 0) {
            const char here = 0;
            low             = reinterpret_cast<std::uintptr_t>(&here);
            high            = reinterpret_cast<std::uintptr_t>(bottom) + size;
        }
        pthread_attr_destroy(&attributes);
    }

    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at > low && at < high;
    }
};

} // namespace

MemLink::MemLink(MemRef* ref_, MemLink* prev_, MemLink* next_)
    : prev(prev_), next(next_), ref(ref_) {
    if (prev != nullptr) prev->next = this;
    if (next != nullptr) next->prev = this;
}

MemLink::~MemLink() {
    if (prev != nullptr) prev->next = next;
    if (next != nullptr) next->prev = prev;
}

MemPool::~MemPool() {
    if (checked) {
        ensureKey();
        if (pthread_getspecific(threadPoolKey) == this)
            misuse("a pool is destroyed while it is still the thread's current pool: restore the "
                   "previous binding first (MemPoolBinding does)");
    }
    clear();
    forgetPool(this);
}

void MemPool::clear() {
    if (checked && boundOnAnotherThread(this))
        misuse("a pool is cleared while another thread has it bound: a pool and its objects are "
               "used by one thread at a time");
    // Re-read head after every deletion: one destructor may take others with it (a matrix and
    // its element handles), and those leave the list by themselves.
    if (checked && head == nullptr) return;
    const StackAbove stack(checked); // asked for only when checking: it reads the process's maps
    while (head != nullptr) {
        if (checked && stack.holds(head->ref))
            misuse("a pool is cleared while a pooled local is still alive: locals, members and "
                   "array elements of pooled types are destroyed before their pool");
        delete head->ref;
    }
}

MemLink* MemPool::add(MemRef* ref) {
    MemLink* link = new MemLink(ref, tail, nullptr);
    tail          = link;
    if (head == nullptr) head = link;
    ++_size;
    return link;
}

void MemPool::remove(MemLink* link) {
    if (link == tail) tail = link->prev;
    if (link == head) head = link->next;
    delete link;
    --_size;
}

int MemPool::allocation() {
    int count = 0;
    for (const MemLink* l = head; l != nullptr; l = l->next)
        ++count;
    return 24 * count;
}

MemPool* MemPool::setCurrent() {
    ensureKey();
    auto* previous = static_cast<MemPool*>(pthread_getspecific(threadPoolKey));
    pthread_setspecific(threadPoolKey, this);
    noteBinding(previous, this);
    return previous;
}

void MemPool::clearCurrent(MemPool* previous) {
    ensureKey();
    noteBinding(static_cast<MemPool*>(pthread_getspecific(threadPoolKey)), previous);
    pthread_setspecific(threadPoolKey, previous);
}

MemPool* MemPool::getCurrent() {
    ensureKey();
    auto* current = static_cast<MemPool*>(pthread_getspecific(threadPoolKey));
    if (current == nullptr) {
        current = new MemPool;
        pthread_setspecific(threadPoolKey, current);
        noteBinding(nullptr, current);
    }
    return current;
}

MemRef::MemRef(MemPool* pool_)
    : link(nullptr), pool(pool_ != nullptr ? pool_ : MemPool::getCurrent()) {
    if (checked && pool_ != nullptr && boundOnAnotherThread(pool_))
        misuse("an object is registered in a pool another thread has bound: a pool and its objects "
               "are used by one thread at a time");
    link = pool->add(this);
}

MemRef::~MemRef() {
    if (checked && boundOnAnotherThread(pool))
        misuse("a pooled object is destroyed on a thread other than the one that has its pool "
               "bound: a pool and its objects are used by one thread at a time");
    pool->remove(link);
}

void MemRef::requireThisThread() const {
    if (checked && boundOnAnotherThread(pool))
        misuse("a handle of a pool another thread has bound is used here: a pool and its objects "
               "are used by one thread at a time");
}
