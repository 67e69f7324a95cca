/*
 * Draws ImGui frames into an SDL window through Vulkan, with ImGui's helper object wd_ holding the
 * surface, swapchain and per-frame command buffers, fences and semaphores. init builds the chain
 * from instance to device, swapchain and font texture, and shutdown takes it down again, skipping
 * what was not made. In each frame new_frame replaces the swapchain if the size changed or
 * rebuild_ is set, then render acquires an image, records, submits and presents. A capture draws
 * the same data a second time into an offscreen target, which is kept for later captures while
 * size and format stay the same.
 */
#include <SDL_vulkan.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "kit/shell_backend.h"

namespace nv::kit::detail {

namespace {

// The result code is printed as its number: an incompatible driver gives "could not create a
// Vulkan instance (Vulkan error -9)".
std::string vk_error(const char* what, VkResult r) { return std::string(what) + " (Vulkan error " + std::to_string(r) + ")"; }

// Frames, font uploads and captures are all submitted to queue_, so waiting for that queue or for
// the device is enough to know that none of them is still running.
class VulkanBackend final : public RenderBackend {
public:
    // SDL can make a Vulkan surface only for a window created with this flag.
    uint32_t window_flags() const override { return SDL_WINDOW_VULKAN; }

    // Each step stores its object in a member as soon as it exists. An early return therefore
    // leaves a partly built chain that shutdown, or the destructor, can free.
    Status init(SDL_Window* window, const WindowOptions& options) override {
        window_ = window;
        unsigned n = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window, &n, nullptr))
            return fail(std::string("Vulkan is not available: ") + SDL_GetError());
        // The first call, with a null array, only counted the extensions; the second fills in the
        // names of those the platform's surface needs.
        std::vector<const char*> exts(n);
        SDL_Vulkan_GetInstanceExtensions(window, &n, exts.data());

        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "Norvalen";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ici.pApplicationInfo = &app;
        ici.enabledExtensionCount = n;
        ici.ppEnabledExtensionNames = exts.data();
        if (VkResult r = vkCreateInstance(&ici, nullptr, &instance_); r != VK_SUCCESS)
            return fail(vk_error("could not create a Vulkan instance", r));

        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        // `count` starts at 0, so a failed enumeration ends here too, and gpus[0] below is sure to
        // exist.
        if (count == 0) return fail("no graphics adapter found");
        std::vector<VkPhysicalDevice> gpus(count);
        vkEnumeratePhysicalDevices(instance_, &count, gpus.data());
        // The first device that is not a CPU, else the first one.
        gpu_ = gpus[0];
        // The driver's listing order decides, not speed: with a CPU device, an integrated and a
        // discrete one listed in that order, the integrated one is taken.
        for (auto g : gpus) {
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(g, &p);
            if (p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
                gpu_ = g;
                break;
            }
        }
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(gpu_, &props);
        info_.adapter_name = props.deviceName;
        info_.api = "Vulkan";
        // The numbers are those documented at GpuInfo::device_kind.
        switch (props.deviceType) {
            case VK_PHYSICAL_DEVICE_TYPE_CPU: info_.device_kind = 0; break;
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: info_.device_kind = 1; break;
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: info_.device_kind = 2; break;
            case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: info_.device_kind = 3; break;
            default: info_.device_kind = 4;
        }
        info_.driver_name = "Vulkan";
        // This is the Vulkan version the device supports, such as "1.3", not the driver's own
        // release number.
        info_.driver_info = std::to_string(VK_VERSION_MAJOR(props.apiVersion)) + "." +
                            std::to_string(VK_VERSION_MINOR(props.apiVersion));

        // The surface has to exist before the queue search, because support for presenting is
        // asked per surface. It is stored straight in wd_, where the helper expects it when it
        // builds the swapchain.
        if (!SDL_Vulkan_CreateSurface(window, instance_, &wd_.Surface))
            return fail(std::string("could not create a Vulkan surface: ") + SDL_GetError());

        uint32_t qn = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &qn, nullptr);
        std::vector<VkQueueFamilyProperties> qf(qn);
        vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &qn, qf.data());
        // UINT32_MAX marks "none found". A single queue both draws and presents, so one family
        // must do both: if family 0 can only draw and family 1 can do both, family 1 is chosen.
        family_ = UINT32_MAX;
        for (uint32_t i = 0; i < qn; ++i) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(gpu_, i, wd_.Surface, &present);
            if ((qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
                family_ = i;
                break;
            }
        }
        if (family_ == UINT32_MAX) return fail("the graphics adapter cannot present to the window");

        // Presenting is not part of core Vulkan, so the swapchain extension must be enabled on the
        // device.
        const char* dev_exts[] = {"VK_KHR_swapchain"};
        float prio = 1.0f;
        VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        qci.queueFamilyIndex = family_;
        qci.queueCount = 1;
        qci.pQueuePriorities = &prio;
        VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        dci.enabledExtensionCount = 1;
        dci.ppEnabledExtensionNames = dev_exts;
        if (VkResult r = vkCreateDevice(gpu_, &dci, nullptr, &device_); r != VK_SUCCESS)
            return fail(vk_error("could not create the Vulkan device", r));
        vkGetDeviceQueue(device_, family_, 0, &queue_);

        VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64}};
        VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // Lets single descriptor sets be given back, not just the whole pool at once.
        pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pci.maxSets = 64;
        pci.poolSizeCount = 1;
        pci.pPoolSizes = sizes;
        if (VkResult r = vkCreateDescriptorPool(device_, &pci, nullptr, &pool_); r != VK_SUCCESS)
            return fail(vk_error("could not create a descriptor pool", r));

        // Both formats are UNORM, so colour values are stored as they are, with no sRGB encoding
        // by the hardware. The order is the order of preference.
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
        wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(gpu_, wd_.Surface, formats, 2,
                                                                  VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        // FIFO waits for the display's refresh and is the one mode Vulkan guarantees. Without
        // vsync, mailbox is tried first, then immediate, with FIFO left as the fallback.
        VkPresentModeKHR modes_vsync[] = {VK_PRESENT_MODE_FIFO_KHR};
        VkPresentModeKHR modes_free[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                         VK_PRESENT_MODE_FIFO_KHR};
        wd_.PresentMode = options.vsync ? ImGui_ImplVulkanH_SelectPresentMode(gpu_, wd_.Surface, modes_vsync, 1)
                                        : ImGui_ImplVulkanH_SelectPresentMode(gpu_, wd_.Surface, modes_free, 3);
        info_.surface_format = wd_.SurfaceFormat.format == VK_FORMAT_B8G8R8A8_UNORM ? "Bgra8Unorm" : "Rgba8Unorm";
        // ImGui's back-end requires at least 2 images: a latency of 1 gives 2, a latency of 3
        // gives 3.
        min_images_ = static_cast<uint32_t>(std::max(2, options.max_frame_latency));

        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        // Builds the swapchain, render pass, framebuffers and per-frame objects in wd_. The ImGui
        // renderer is set up later because its pipeline needs this render pass.
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, gpu_, device_, &wd_, family_, nullptr, w, h, min_images_);
        // From here on the helper frees wd_ as a whole, the surface included; shutdown picks its
        // path by this flag.
        window_made_ = true;

        if (!ImGui_ImplSDL2_InitForVulkan(window)) return fail("could not set up SDL input for Vulkan");
        sdl_ok_ = true;
        // Filled in a member rather than a local because reload_fonts starts the renderer again
        // from it.
        ImGui_ImplVulkan_InitInfo& ii = init_info_;
        ii = {};
        ii.Instance = instance_;
        ii.PhysicalDevice = gpu_;
        ii.Device = device_;
        ii.QueueFamily = family_;
        ii.Queue = queue_;
        ii.DescriptorPool = pool_;
        ii.MinImageCount = min_images_;
        // The driver may create more images than the minimum asked for, so the real count is
        // passed on.
        ii.ImageCount = wd_.ImageCount;
        ii.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        if (!ImGui_ImplVulkan_Init(&ii, wd_.RenderPass)) return fail("could not set up the Vulkan renderer");
        vk_ok_ = true;
        // Comes last: the upload records into a command buffer of wd_ and calls the renderer
        // started just above.
        return upload_fonts();
    }

    GpuInfo info() const override { return info_; }

    void new_frame() override {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        // The size is compared in every frame as well, so a resize is picked up even if no Vulkan
        // call reported the swapchain as out of date.
        if (rebuild_ || w != wd_.Width || h != wd_.Height) {
            // A minimised window can have no area, and a swapchain cannot be made for that.
            // rebuild_ then keeps its value and the rebuild waits until the window has a size
            // again.
            if (w > 0 && h > 0) {
                ImGui_ImplVulkan_SetMinImageCount(min_images_);
                ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, gpu_, device_, &wd_, family_, nullptr, w, h,
                                                       min_images_);
                // The old index belonged to frames that the rebuild has just destroyed.
                wd_.FrameIndex = 0;
                rebuild_ = false;
            }
        }
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }

    void render(ImDrawData* data, Rgba clear, CapturedFrame* capture) override {
        // If rebuild_ is still set after new_frame, there is no usable swapchain to draw to.
        // `capture` is left untouched in these cases.
        if (data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0 || rebuild_) return;
        Rgba c = unmultiply(clear);
        // Kept in wd_ because the capture pass reads the same value, so both images get the same
        // background. A red of 51 becomes 51 / 255 = 0.2; alpha is fixed at opaque.
        wd_.ClearValue.color.float32[0] = c.r / 255.0f;
        wd_.ClearValue.color.float32[1] = c.g / 255.0f;
        wd_.ClearValue.color.float32[2] = c.b / 255.0f;
        wd_.ClearValue.color.float32[3] = 1.0f;
        // Swapchain images are made for drawing only and may not be
        // readable: a capture renders the frame once more into an image of
        // its own that can be copied out.
        if (capture) (void)render_capture(data, *capture);

        // The semaphores have an index of their own: one must be handed to the acquire call before
        // it is known which image that call will return.
        VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore done = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &wd_.FrameIndex);
        // The swapchain no longer fits the window. This frame is dropped, and new_frame replaces
        // the swapchain before anything more is drawn.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return;
        }
        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        // The fence tells when the last submission for this image has finished; until then its
        // command buffer must not be recorded again. It is reset because a submission needs an
        // unsignalled fence.
        vkWaitForFences(device_, 1, &fd->Fence, VK_TRUE, UINT64_MAX);
        vkResetFences(device_, 1, &fd->Fence);
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &bi);
        VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rp.renderPass = wd_.RenderPass;
        rp.framebuffer = fd->Framebuffer;
        rp.renderArea.extent.width = static_cast<uint32_t>(wd_.Width);
        rp.renderArea.extent.height = static_cast<uint32_t>(wd_.Height);
        rp.clearValueCount = 1;
        rp.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(fd->CommandBuffer, &rp, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(data, fd->CommandBuffer);
        vkCmdEndRenderPass(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        // Only the writing of colours waits for the acquired image; earlier stages, such as vertex
        // work, may start before it is available.
        VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &acquired;
        si.pWaitDstStageMask = &stage;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &fd->CommandBuffer;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &done;
        // Signals the fence that the wait above relies on when this image comes round again.
        vkQueueSubmit(queue_, 1, &si, fd->Fence);

        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.waitSemaphoreCount = 1;
        // The image is shown only once the drawing has finished.
        pi.pWaitSemaphores = &done;
        pi.swapchainCount = 1;
        pi.pSwapchains = &wd_.Swapchain;
        pi.pImageIndices = &wd_.FrameIndex;
        r = vkQueuePresentKHR(queue_, &pi);
        // There is no early return here, unlike after the acquire: the frame was submitted, so the
        // semaphore index still has to move on.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) rebuild_ = true;
        // With 3 images the index runs 0, 1, 2, 0, so the next frame uses a different pair of
        // semaphores.
        wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
    }

    void reload_fonts() override {
        // The 1.86 back-end makes a new font image on every upload without
        // freeing the old one: start it afresh so its objects are freed, and
        // hand back its descriptor set by resetting the pool.
        vkDeviceWaitIdle(device_);
        // Only the renderer half is restarted; the SDL input half stays up, so sdl_ok_ is
        // unchanged.
        ImGui_ImplVulkan_Shutdown();
        vk_ok_ = false;
        // Allowed because the wait above left no descriptor set in use. The pool itself survives,
        // so init_info_ still names a valid one.
        vkResetDescriptorPool(device_, pool_, 0);
        // A swapchain rebuilt since init may have a different number of images.
        init_info_.ImageCount = wd_.ImageCount;
        // vk_ok_ stays false on failure, so shutdown does not stop a renderer that did not start
        // again.
        if (!ImGui_ImplVulkan_Init(&init_info_, wd_.RenderPass)) return;
        vk_ok_ = true;
        (void)upload_fonts();
    }

    // The 1.86 Vulkan back-end binds the font texture for every draw
    // command, so another texture cannot be drawn through it: the shell
    // places pictures in the font atlas instead (FontBank::place_image).
    void* upload_image(const DecodedImage&) override { return nullptr; }
    // Nothing to free, since upload_image hands out no textures.
    void release_image(void*) override {}

    void shutdown() override {
        // Objects must not be destroyed while the GPU still uses them. Without a device, no object
        // made from one exists either, and the null checks below skip them.
        if (device_) vkDeviceWaitIdle(device_);
        destroy_capture_target();
        if (capture_pool_) vkDestroyCommandPool(device_, capture_pool_, nullptr);
        capture_pool_ = VK_NULL_HANDLE;
        // The renderer's own objects need a live device, so it is shut down well before
        // vkDestroyDevice.
        if (vk_ok_) ImGui_ImplVulkan_Shutdown();
        if (sdl_ok_) ImGui_ImplSDL2_Shutdown();
        // The surface is freed once on either path: by the helper along with the swapchain, or
        // directly if init stopped between making the surface and making the swapchain.
        if (window_made_) ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);
        else if (wd_.Surface) vkDestroySurfaceKHR(instance_, wd_.Surface, nullptr);
        // Children go before parents: the pool before its device, the device before its instance.
        if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);
        if (device_) vkDestroyDevice(device_, nullptr);
        if (instance_) vkDestroyInstance(instance_, nullptr);
        // The cleared flags and handles make a second call harmless, and the destructor always
        // makes one.
        vk_ok_ = sdl_ok_ = window_made_ = false;
        wd_.Surface = VK_NULL_HANDLE;
        pool_ = VK_NULL_HANDLE;
        device_ = VK_NULL_HANDLE;
        instance_ = VK_NULL_HANDLE;
    }
    ~VulkanBackend() override { shutdown(); }

private:
    // Finds the first memory type that `bits` allows and that has all of `props`. Bit i stands for
    // type i: with bits 0b0110, types 1 and 2 are candidates, and if only type 2 has the
    // properties, 2 is returned. A `props` of 0 accepts the first allowed type.
    std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags props) const {
        VkPhysicalDeviceMemoryProperties mp;
        vkGetPhysicalDeviceMemoryProperties(gpu_, &mp);
        for (uint32_t i = 0; i < mp.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & props) == props) return i;
        return std::nullopt;
    }

    // Frees whatever part of the target exists, so it also serves a target whose creation failed
    // half-way. The GPU must be done with it; both routes here wait for the device first.
    void destroy_capture_target() {
        CaptureTarget& t = target_;
        if (t.framebuffer) vkDestroyFramebuffer(device_, t.framebuffer, nullptr);
        if (t.view) vkDestroyImageView(device_, t.view, nullptr);
        if (t.image) vkDestroyImage(device_, t.image, nullptr);
        if (t.image_memory) vkFreeMemory(device_, t.image_memory, nullptr);
        if (t.buffer) vkDestroyBuffer(device_, t.buffer, nullptr);
        if (t.buffer_memory) {
            if (t.mapped) vkUnmapMemory(device_, t.buffer_memory);
            vkFreeMemory(device_, t.buffer_memory, nullptr);
        }
        if (t.pass) vkDestroyRenderPass(device_, t.pass, nullptr);
        // Clears the handles and size as well, so the next capture sees no image and builds a new
        // target.
        t = {};
    }

    // An image of the swapchain's format and size that frames can be
    // rendered into and copied out of, and the host buffer they go to.
    Status make_capture_target(int w, int h) {
        // Frees the target of the previous size before its handles are overwritten. If a later
        // step fails, the partly built target stays in target_ for render_capture to clear.
        destroy_capture_target();
        CaptureTarget& t = target_;
        t.width = w;
        t.height = h;
        t.format = wd_.SurfaceFormat.format;

        // Compatible with the swapchain's render pass (same format and
        // samples), so the back-end's pipeline draws into it; it ends ready
        // to be copied.
        VkAttachmentDescription att{};
        att.format = t.format;
        att.samples = VK_SAMPLE_COUNT_1_BIT;
        att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The old contents may be thrown away, since each capture clears the image first.
        att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        // The render pass itself moves the image into the layout for copying, so no separate image
        // barrier is needed.
        att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &ref;
        // Makes the copy that follows the pass wait for the colour writes and see their results.
        VkSubpassDependency dep{};
        dep.srcSubpass = 0;
        dep.dstSubpass = VK_SUBPASS_EXTERNAL;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dep.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dep.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        VkRenderPassCreateInfo rpi{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
        rpi.attachmentCount = 1;
        rpi.pAttachments = &att;
        rpi.subpassCount = 1;
        rpi.pSubpasses = &sub;
        rpi.dependencyCount = 1;
        rpi.pDependencies = &dep;
        if (VkResult r = vkCreateRenderPass(device_, &rpi, nullptr, &t.pass); r != VK_SUCCESS)
            return fail(vk_error("could not create the capture render pass", r));

        VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ici.imageType = VK_IMAGE_TYPE_2D;
        ici.format = t.format;
        ici.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
        ici.mipLevels = 1;
        ici.arrayLayers = 1;
        ici.samples = VK_SAMPLE_COUNT_1_BIT;
        ici.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Being a copy source is what this image can do and the swapchain's images may not.
        ici.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (VkResult r = vkCreateImage(device_, &ici, nullptr, &t.image); r != VK_SUCCESS)
            return fail(vk_error("could not create the capture image", r));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, t.image, &req);
        // Memory on the device is preferred for drawing, but any type the image allows will do.
        auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (!type) type = memory_type(req.memoryTypeBits, 0);
        if (!type) return fail("no memory for the capture image");
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        // The required size can exceed width * height * 4, because the driver chooses the image's
        // layout and padding.
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(device_, &mai, nullptr, &t.image_memory); r != VK_SUCCESS)
            return fail(vk_error("could not allocate the capture image", r));
        vkBindImageMemory(device_, t.image, t.image_memory, 0);

        VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vci.image = t.image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = t.format;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (VkResult r = vkCreateImageView(device_, &vci, nullptr, &t.view); r != VK_SUCCESS)
            return fail(vk_error("could not create the capture view", r));
        VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fci.renderPass = t.pass;
        fci.attachmentCount = 1;
        fci.pAttachments = &t.view;
        fci.width = static_cast<uint32_t>(w);
        fci.height = static_cast<uint32_t>(h);
        fci.layers = 1;
        if (VkResult r = vkCreateFramebuffer(device_, &fci, nullptr, &t.framebuffer); r != VK_SUCCESS)
            return fail(vk_error("could not create the capture framebuffer", r));

        VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        // Four bytes per pixel without row padding: 1480 x 940 takes 5,564,800 bytes. The cast
        // comes first so that the product is computed in 64 bits.
        bci.size = static_cast<VkDeviceSize>(w) * h * 4;
        bci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (VkResult r = vkCreateBuffer(device_, &bci, nullptr, &t.buffer); r != VK_SUCCESS)
            return fail(vk_error("could not create the capture buffer", r));
        vkGetBufferMemoryRequirements(device_, t.buffer, &req);
        // Host-visible memory can be mapped. Coherent memory also spares an explicit invalidate
        // before the CPU reads what the GPU wrote.
        type = memory_type(req.memoryTypeBits,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!type) return fail("no host memory for the capture buffer");
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(device_, &mai, nullptr, &t.buffer_memory); r != VK_SUCCESS)
            return fail(vk_error("could not allocate the capture buffer", r));
        vkBindBufferMemory(device_, t.buffer, t.buffer_memory, 0);
        // Stays mapped for as long as the target exists, so a capture only needs a memcpy.
        if (VkResult r = vkMapMemory(device_, t.buffer_memory, 0, VK_WHOLE_SIZE, 0, &t.mapped); r != VK_SUCCESS)
            return fail(vk_error("could not map the capture buffer", r));

        // The pool and its one command buffer do not depend on the size, so they are made once and
        // outlive each target; shutdown frees them.
        if (!capture_pool_) {
            VkCommandPoolCreateInfo cpi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
            cpi.queueFamilyIndex = family_;
            if (VkResult r = vkCreateCommandPool(device_, &cpi, nullptr, &capture_pool_); r != VK_SUCCESS)
                return fail(vk_error("could not create the capture command pool", r));
            VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
            cai.commandPool = capture_pool_;
            cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            cai.commandBufferCount = 1;
            if (VkResult r = vkAllocateCommandBuffers(device_, &cai, &capture_cmd_); r != VK_SUCCESS)
                return fail(vk_error("could not allocate the capture command buffer", r));
        }
        return {};
    }

    // Renders `data` into the capture image, waits, and copies the pixels
    // out (RGBA, top row first). Leaves `out` empty on failure.
    Status render_capture(ImDrawData* data, CapturedFrame& out) {
        // Nothing may be in flight: the back-end reuses its vertex buffers.
        vkDeviceWaitIdle(device_);
        const int w = wd_.Width, h = wd_.Height;
        if (w <= 0 || h <= 0) return fail("no frame size");
        // While the window keeps its size and format, later captures reuse the target.
        if (!target_.image || target_.width != w || target_.height != h || target_.format != wd_.SurfaceFormat.format)
            if (auto st = make_capture_target(w, h); !st) {
                // Without this, a half-built target that already has an image of the right size
                // would pass the test above on the next capture.
                destroy_capture_target();
                return st;
            }
        // The pool was created without the flag for resetting single command buffers, so the whole
        // pool is reset. The wait above ensures that nothing of it is still running.
        vkResetCommandPool(device_, capture_pool_, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(capture_cmd_, &bi);
        VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rp.renderPass = target_.pass;
        rp.framebuffer = target_.framebuffer;
        rp.renderArea.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
        rp.clearValueCount = 1;
        rp.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(capture_cmd_, &rp, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(data, capture_cmd_);
        vkCmdEndRenderPass(capture_cmd_);
        // Row length and image height left at 0 mean tightly packed rows: at a width of 100, pixel
        // (3, 2) lies at byte (2 * 100 + 3) * 4 = 812.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
        vkCmdCopyImageToBuffer(capture_cmd_, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target_.buffer, 1,
                               &region);
        // Waiting for the queue shows that the copy has finished; this barrier makes its bytes
        // visible to reads by the CPU.
        VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host.buffer = target_.buffer;
        host.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(capture_cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                             &host, 0, nullptr);
        vkEndCommandBuffer(capture_cmd_);
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &capture_cmd_;
        if (VkResult r = vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE); r != VK_SUCCESS)
            return fail(vk_error("could not render the capture", r));
        // No fence was passed to the submission, so this is the wait that must come before the
        // buffer is read.
        vkQueueWaitIdle(queue_);

        out.width = w;
        out.height = h;
        out.rgba.resize(static_cast<size_t>(w) * h * 4);
        std::memcpy(out.rgba.data(), target_.mapped, out.rgba.size());
        // Blue comes first in this format. Swapping bytes 0 and 2 turns 10, 20, 30, 255 into 30,
        // 20, 10, 255, which is RGBA.
        if (target_.format == VK_FORMAT_B8G8R8A8_UNORM)
            for (size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
        // The window is opaque whatever the render left in alpha.
        for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
        return {};
    }

    // Borrows the current frame's command buffer to copy the font atlas to the GPU. The renderer
    // must be running and wd_ must have its frames; init and reload_fonts both see to that.
    Status upload_fonts() {
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &bi);
        ImGui_ImplVulkan_CreateFontsTexture(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &fd->CommandBuffer;
        // The frame's fence is left out on purpose: it keeps its state for the next wait in
        // render.
        if (VkResult r = vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE); r != VK_SUCCESS)
            return fail(vk_error("could not upload the fonts", r));
        // The copy reads from a staging buffer, which may be freed only after the copy has
        // finished.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        return {};
    }

    // Not owned: shutdown leaves the window alone.
    SDL_Window* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    // family_ is the family of queue_, and the swapchain and capture command pool are made for it
    // as well.
    uint32_t family_ = 0, min_images_ = 2;
    ImGui_ImplVulkanH_Window wd_;
    ImGui_ImplVulkan_InitInfo init_info_{};
    // A null handle means "not made", which destroy_capture_target relies on.
    struct CaptureTarget {
        int width = 0, height = 0;
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkRenderPass pass = VK_NULL_HANDLE;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory image_memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
    } target_;
    VkCommandPool capture_pool_ = VK_NULL_HANDLE;
    // Belongs to capture_pool_ and is freed along with it.
    VkCommandBuffer capture_cmd_ = VK_NULL_HANDLE;
    GpuInfo info_;
    // The first three record how far init got, for shutdown. rebuild_ is set by render and cleared
    // by new_frame only once a new swapchain has been made.
    bool sdl_ok_ = false, vk_ok_ = false, window_made_ = false, rebuild_ = false;
};

}  // namespace

// Construction makes no Vulkan objects; that waits for init, which needs the window.
std::unique_ptr<RenderBackend> make_vulkan_backend() { return std::make_unique<VulkanBackend>(); }

}  // namespace nv::kit::detail
