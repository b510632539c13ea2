// Storage of thread_local variables, for every object of the module and of
// the C++ runtime linked into it (the runtime keeps each thread's exception
// state in one).
//
// This compiler reaches thread_local variables through __emutls_get_address.
// The runtime's own version keeps its per-thread blocks under a key of the
// threads library, whose first use makes a lock with two kernel semaphores
// that nothing ever gives back: every load of a module that the host loads
// and frees again and again would leave them behind. This version keeps the
// blocks under a plain TLS index and in a list of its own, so that they all
// go when the module's runtime is torn down, and a thread's block goes when
// the thread is told that it is done with the module.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Laid out as the compiler emits it for each variable.
struct EmutlsObject {
    std::uintptr_t size;
    std::uintptr_t align;
    // Until the first use the index is 0; then it is the variable's slot + 1.
    std::uintptr_t index;
    const void* initialValue;
};

// One thread's variables.
struct ThreadBlock {
    ThreadBlock* previous;
    ThreadBlock* next;
    std::uintptr_t count;
    void** slots;
};

SRWLOCK lock = SRWLOCK_INIT;
DWORD tlsIndex = TLS_OUT_OF_INDEXES;
std::uintptr_t lastIndex = 0;
ThreadBlock* blocks = nullptr;

[[noreturn]] void outOfMemory()
{
    // As the runtime does: a thread_local cannot be given a null address.
    std::abort();
}

void* newVariable(const EmutlsObject& object)
{
    const std::uintptr_t align = object.align > sizeof(void*) ? object.align : sizeof(void*);
    void* raw = std::malloc(object.size + align + sizeof(void*));
    if (!raw)
        outOfMemory();
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
    void* variable = reinterpret_cast<void*>(start);
    static_cast<void**>(variable)[-1] = raw;
    if (object.initialValue)
        std::memcpy(variable, object.initialValue, object.size);
    else
        std::memset(variable, 0, object.size);
    return variable;
}

void freeVariable(void* variable)
{
    if (variable)
        std::free(static_cast<void**>(variable)[-1]);
}

// Called with the lock held.
void unlink(ThreadBlock* block)
{
    if (block->previous)
        block->previous->next = block->next;
    else
        blocks = block->next;
    if (block->next)
        block->next->previous = block->previous;
}

void freeBlock(ThreadBlock* block)
{
    for (std::uintptr_t i = 0; i < block->count; ++i)
        freeVariable(block->slots[i]);
    std::free(block->slots);
    std::free(block);
}

std::uintptr_t indexOf(EmutlsObject& object)
{
    std::uintptr_t index = __atomic_load_n(&object.index, __ATOMIC_ACQUIRE);
    if (index)
        return index;
    AcquireSRWLockExclusive(&lock);
    index = object.index;
    if (!index) {
        if (tlsIndex == TLS_OUT_OF_INDEXES)
            tlsIndex = TlsAlloc();
        if (tlsIndex == TLS_OUT_OF_INDEXES) {
            ReleaseSRWLockExclusive(&lock);
            outOfMemory();
        }
        index = ++lastIndex;
        __atomic_store_n(&object.index, index, __ATOMIC_RELEASE);
    }
    ReleaseSRWLockExclusive(&lock);
    return index;
}

ThreadBlock* blockWithRoomFor(ThreadBlock* block, std::uintptr_t index)
{
    const std::uintptr_t count = index + 16;
    auto* slots = static_cast<void**>(std::realloc(block ? block->slots : nullptr, count * sizeof(void*)));
    if (!slots)
        outOfMemory();
    const std::uintptr_t old = block ? block->count : 0;
    std::memset(slots + old, 0, (count - old) * sizeof(void*));
    if (!block) {
        block = static_cast<ThreadBlock*>(std::calloc(1, sizeof(ThreadBlock)));
        if (!block)
            outOfMemory();
        AcquireSRWLockExclusive(&lock);
        block->next = blocks;
        if (blocks)
            blocks->previous = block;
        blocks = block;
        ReleaseSRWLockExclusive(&lock);
        TlsSetValue(tlsIndex, block);
    }
    block->slots = slots;
    block->count = count;
    return block;
}

// The calling thread is done with the module.
void releaseCallingThread()
{
    if (tlsIndex == TLS_OUT_OF_INDEXES)
        return;
    auto* block = static_cast<ThreadBlock*>(TlsGetValue(tlsIndex));
    if (!block)
        return;
    TlsSetValue(tlsIndex, nullptr);
    AcquireSRWLockExclusive(&lock);
    unlink(block);
    ReleaseSRWLockExclusive(&lock);
    freeBlock(block);
}

void NTAPI onThreadDetach(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_DETACH)
        releaseCallingThread();
}

// Made before and destroyed after every other static object of the module:
// no code of the module runs on any thread once the runtime is torn down.
struct EveryThreadsBlocks {
    EveryThreadsBlocks() = default;
    EveryThreadsBlocks(const EveryThreadsBlocks&) = delete;
    EveryThreadsBlocks& operator=(const EveryThreadsBlocks&) = delete;
    ~EveryThreadsBlocks()
    {
        AcquireSRWLockExclusive(&lock);
        ThreadBlock* all = blocks;
        blocks = nullptr;
        const DWORD index = tlsIndex;
        tlsIndex = TLS_OUT_OF_INDEXES;
        ReleaseSRWLockExclusive(&lock);
        while (all) {
            ThreadBlock* next = all->next;
            freeBlock(all);
            all = next;
        }
        if (index != TLS_OUT_OF_INDEXES)
            TlsFree(index);
    }
};

__attribute__((init_priority(101))) EveryThreadsBlocks everyThreadsBlocks;

}  // namespace

extern "C" {

void* __emutls_get_address(EmutlsObject* object)
{
    // The system's TLS calls reset the thread's last error, which the code
    // around a use (an exception thrown after a failed call) may still need.
    const DWORD lastError = GetLastError();
    const std::uintptr_t index = indexOf(*object);
    auto* block = static_cast<ThreadBlock*>(TlsGetValue(tlsIndex));
    if (!block || block->count < index)
        block = blockWithRoomFor(block, index);
    void*& slot = block->slots[index - 1];
    if (!slot)
        slot = newVariable(*object);
    SetLastError(lastError);
    return slot;
}

// For variables that several objects declare in common.
void __emutls_register_common(EmutlsObject* object, std::uintptr_t size, std::uintptr_t align, const void* initial)
{
    if (object->size < size) {
        object->size = size;
        object->initialValue = nullptr;
    }
    if (object->align < align)
        object->align = align;
    if (initial && size == object->size)
        object->initialValue = initial;
}

// Runs with the module's other TLS callbacks, which is how a thread is told.
extern const PIMAGE_TLS_CALLBACK kvThreadLocalStorageDetach;
__attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK kvThreadLocalStorageDetach = onThreadDetach;

}  // extern "C"
