local function update()
    local x = 0.0
    local y = 1.0
    for i = 0, 4999999 do x = x * 0.999 + y; y = y * 0.5 + 0.75 end
    return x + y
end
print(math.floor(update() * 1000))
