local function loop()
    local s = 0
    for i = 0, 19999999 do s = s + i % 7 end
    return s
end
print(loop())
